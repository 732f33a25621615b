// The built-in route table and the helpers its handlers share. A handler is a
// plain function from the request to an answer; it runs on the server's I/O
// thread with the server's mutex held, so it may use the store freely and must
// not block. Each route group lives in its own routes_<group>.cpp and adds its
// rows through one add_<group>_routes function; a new group adds a line to
// all_routes().
#pragma once
#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/detail/store.h"
#include "devserver/devserver.h"

namespace devserver::detail {

struct Context {
  Store& store;
  const Request& request;
  // The values of the pattern's "{}" segments, percent-decoded, in order.
  std::vector<std::string> params;
  std::string base_url;  // "http://127.0.0.1:<port>"
};

using Handler = Scripted (*)(Context&);

struct Route {
  std::string_view method;
  // Path segments; "{}" matches any one non-empty segment.
  std::string_view pattern;
  Handler handler;
};

void add_user_routes(std::vector<Route>& routes);
void add_auth_routes(std::vector<Route>& routes);
void add_session_routes(std::vector<Route>& routes);
void add_page_routes(std::vector<Route>& routes);
void add_ai_routes(std::vector<Route>& routes);
void add_profile_routes(std::vector<Route>& routes);
void add_calendar_routes(std::vector<Route>& routes);
void add_summary_routes(std::vector<Route>& routes);
void add_update_routes(std::vector<Route>& routes);

// Every route, in match order (the first matching row answers).
const std::vector<Route>& all_routes();

// Answers a request from the table: 404 when no pattern matches the path, 405
// when one does but not for this method.
Scripted dispatch(Context& context);

// Matches `path` against `pattern`; fills `params` on success.
bool match_pattern(std::string_view pattern, std::string_view path,
                   std::vector<std::string>& params);

// ---- answers ----

Scripted json_reply(int status, const nlohmann::ordered_json& body);
// The back end's error body: {"error": message, "code": code, "message": message},
// which every error reader of the client understands.
Scripted error_reply(int status, std::string_view code, std::string_view message);
Scripted html_reply(int status, std::string body);
Scripted redirect_reply(std::string location);

// The user of the request's bearer token, or the 401 answer.
std::expected<std::string, Scripted> authenticate(const Context& context);
// The body as a JSON object, or the 400 answer.
std::expected<nlohmann::ordered_json, Scripted> json_object_body(const Context& context);

// The text of a chat message: its content when a string, else its text parts joined.
std::string message_text(const nlohmann::ordered_json& message);
// The number of tool results ("role": "tool") among a chat's messages.
std::size_t tool_result_count(const nlohmann::ordered_json& messages);
// Whether a model request offers the function tool `name`.
bool offers_tool(const nlohmann::ordered_json& body, std::string_view name);

// The query of every browser sign-in step: the loopback port, the state and
// the PKCE challenge, all required.
struct LoopbackParams {
  std::uint16_t port = 0;
  std::string state;
  std::string code_challenge;
};
std::expected<LoopbackParams, Scripted> loopback_params(const Request& request);

// The stand-in provider's consent page for a flow, which the consent-URL
// routes hand out (see routes_pages.cpp).
std::string consent_page_url(const Context& context, CodeFlow flow, const LoopbackParams& params,
                             std::string_view login_hint);

// ---- text helpers ----

// "%XX" becomes its byte (malformed escapes stay as they are); in a query,
// "+" also stands for a space.
std::string percent_decode(std::string_view text, bool plus_is_space = false);
// Letters, digits and "-._~" kept; every other byte as %XX.
std::string percent_encode(std::string_view text);
std::string html_escape(std::string_view text);
// "2026-01-01T00:00:00Z"
std::string rfc3339(std::int64_t unix_seconds);
// The user record the back end sends: id, email, display_name, avatar_url, is_active.
nlohmann::ordered_json user_json(const User& user);

}  // namespace devserver::detail
