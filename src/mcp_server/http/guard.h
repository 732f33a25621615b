// The request guard's decisions, as pure functions of a request's head: the
// checks that come before any permit is taken (Origin, Host, secrets in the
// query), the reading of the bearer token, and the refusal replies. The steps
// that need shared state (permits, the token check, the rate window) are run by
// the listener (mcp_server/http/listener.h) in the guard's order:
//   1 Origin  2 Host  3 query  4 permit  5 bearer  6 token check  7 rate.
//
// Pure computation: any thread, nothing blocks or fails.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mcp_server::http {

// The only Host value accepted (compared under ASCII case folding).
inline constexpr std::string_view host_name = "brisvale";

// One refusal: its status, its machine-readable code and its sentence.
struct Refusal {
  std::uint16_t status = 0;
  std::string_view code;
  std::string_view message;
};

namespace refusals {
inline constexpr Refusal forbidden_origin{403, "forbidden_origin",
                                          "Browser requests are not allowed."};
inline constexpr Refusal forbidden_host{403, "forbidden_host", "Unexpected Host header."};
inline constexpr Refusal token_in_url{400, "token_in_url",
                                      "Send the token in the Authorization header."};
inline constexpr Refusal too_many_connections{503, "too_many_connections",
                                              "Too many open requests."};
inline constexpr Refusal missing_token{401, "missing_token",
                                       "Authorization: Bearer <token> is required."};
inline constexpr Refusal signed_out{401, "signed_out", "Sign in to Brisvale first."};
inline constexpr Refusal invalid_token{401, "invalid_token",
                                       "The token is wrong, expired or revoked."};
inline constexpr Refusal unavailable{503, "unavailable", "Brisvale could not check the token."};
inline constexpr Refusal rate_limited{429, "rate_limited", "Too many calls; wait a minute."};
}  // namespace refusals

// What the first three steps look at. Each header is the first of its name, as
// sent (absent: none).
struct RequestHead {
  std::optional<std::string_view> origin;
  std::optional<std::string_view> host;
  // More than one Host header was sent: refused like a wrong one whatever the
  // first says, since HTTP readers disagree on which of several counts.
  bool host_repeated = false;
  std::string_view target;  // path and query, as sent
  std::optional<std::string_view> authorization;
};

// Whether a header value holds only visible ASCII (space to tilde) and tabs.
bool is_visible_ascii(std::string_view value);

// True only for a present value equal to "brisvale" under ASCII case folding
// (a port or any other text is refused).
bool host_allowed(std::optional<std::string_view> host);

// The target's query: the text after the first "?", none without one.
std::optional<std::string_view> query_of(std::string_view target);

// Whether a query has a key (text before the first "=" of an "&"-piece, ASCII
// lower-cased, not percent-decoded) equal to key, auth, token, api_key or
// access_token. False for no query.
bool query_has_secret(std::optional<std::string_view> query);

// Steps 1 to 3: the first refusal, or none when the request may go on.
std::optional<Refusal> check_head(const RequestHead& head);

// Step 5: the token of an Authorization value that is visible ASCII or tab and
// begins with exactly "Bearer ", with surrounding white space removed (it may be
// empty). None when the value is missing or does not qualify.
std::optional<std::string> bearer_token(std::optional<std::string_view> authorization);

// A refusal's body: {"error":code,"message":message}, compact, in that order.
std::string refusal_body(const Refusal& refusal);

}  // namespace mcp_server::http
