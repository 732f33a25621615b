/*
 * Carries one browser sign-in from the PKCE pair to the user profile, with its steps usable on
 * their own. sign_in() gives the flow a stop token and the time limit the matching stop source, so
 * the coroutine and the blocking wait end together. Inside do_sign_in() each step returns a
 * Result, and the first failure ends the attempt with that step's text. The state nonce and the
 * PKCE pair tie the consent request, the loopback wait and the token exchange to the same attempt.
 * The only state shared between attempts is the atomic clock pointer.
 */
#include "auth/flows/oauth.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "auth/flows/loopback.h"
#include "auth/flows/website_redirect.h"
#include "auth/pkce.h"
#include "auth/token.h"
#include "auth/token/backend_link.h"
#include "auth/token/login.h"
#include "core/blocking_pool.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/http_request.h"
#include "core/url.h"
#include "logging/logging.h"
#include "platform/desktop/opener.h"

namespace auth::flows::oauth {
namespace {

// A consent answer is a short JSON object; anything larger is not one.
constexpr std::size_t consent_body_cap_bytes = 1024 * 1024;

// Points to the clock without owning it, so an installed clock must outlive the waits that use it.
// open_browser_and_wait_for_code() reads it once per attempt, so a change reaches only waits that
// start later.
std::atomic<const core::clock::Clock*> installed_wait_clock{nullptr};

// "https://", or "http://" to this machine, followed by the end of the host.
bool is_browser_safe(std::string_view url) {
  // The prefix is 8 characters long, so the bare scheme with nothing behind it is refused.
  if (url.starts_with("https://")) return url.size() > 8;
  constexpr std::array<std::string_view, 3> loopback_hosts = {"http://127.0.0.1",
                                                              "http://localhost", "http://[::1]"};
  for (const std::string_view host : loopback_hosts) {
    if (!url.starts_with(host)) continue;
    const std::string_view rest = url.substr(host.size());
    // A prefix match alone is not enough: for localhost followed by ".example" the rest begins
    // with a dot, so the host is a different one and is refused.
    if (rest.empty() || rest.front() == ':' || rest.front() == '/' || rest.front() == '?') {
      return true;
    }
  }
  return false;
}

// The operation named in a consent-URL failure: the path from "/api/" on,
// without the query.
std::string_view operation_of(std::string_view request_url) {
  // Without a '?' find() gives npos and the whole text is kept.
  // "/api/auth/google/consent-url?port=7878" behind any base becomes
  // "/api/auth/google/consent-url"; a URL without "/api/" keeps its front part.
  std::string_view path = request_url.substr(0, request_url.find('?'));
  const std::size_t api = path.find("/api/");
  if (api != std::string_view::npos) path.remove_prefix(api);
  return path;
}

}  // namespace

std::string_view provider_name(Provider provider) {
  return provider == Provider::google ? "google" : "microsoft";
}

void set_wait_clock(const core::clock::Clock* clock) { installed_wait_clock.store(clock); }
const core::clock::Clock* wait_clock() { return installed_wait_clock.load(); }

std::string new_state_nonce() {
  // The secure generator failing leaves no safe nonce: the process ends, as for
  // the PKCE verifier.
  Result<std::vector<std::uint8_t>> random = core::crypto::random_bytes(16);
  if (!random.has_value() || random->size() != 16) std::abort();
  std::vector<std::uint8_t>& bytes = *random;
  // The low four bits stay random: 0xFF becomes 0x4F, so the third group of the text begins with
  // 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0Fu) | 0x40u);  // version 4
  // The low six bits stay random: 0xFF becomes 0xBF and 0x00 becomes 0x80, so the fourth group
  // begins with 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3Fu) | 0x80u);  // RFC 4122 variant
  constexpr std::string_view hex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits; 32 digits and 4 hyphens
    // fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[bytes[i] >> 4u]);
    text.push_back(hex[bytes[i] & 0x0Fu]);
  }
  return text;
}

namespace detail {
// The cast drops fractions of a second: a limit of 1500 ms is logged as 1s.
void log_timed_out(std::string_view label, std::chrono::milliseconds limit) {
  logging::write("[auth] {}: timed out after {}s", label,
                 std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}
void log_failed(std::string_view label, std::string_view error_text) {
  logging::write("[auth] {}: error: {}", label, error_text);
}
}  // namespace detail

boost::asio::awaitable<Result<user::UserProfile>> sign_in(Provider provider) {
  std::stop_source stop;
  // The call only creates the coroutine. Its body first runs when run_timed_auth_flow() awaits it,
  // so the limit covers the port bind and everything after it.
  auto flow = do_sign_in(provider, stop.get_token());
  const std::string_view label =
      provider == Provider::google ? "sign_in_with_google" : "sign_in_with_microsoft";
  co_return co_await run_timed_auth_flow(label, auth_flow_limit, std::move(flow), stop);
}

boost::asio::awaitable<Result<user::UserProfile>> do_sign_in(Provider provider,
                                                             std::stop_token stop) {
  const std::string_view name = provider_name(provider);
  const pkce::Pair pkce = pkce::generate();
  Result<server::Listener> listener = bind_loopback_port();
  if (!listener.has_value()) co_return error(std::move(listener).error());
  // Copied out now because the listener is moved into the wait below, while the token exchange
  // still needs the port afterwards.
  const std::uint16_t port = listener->port;
  std::string state = new_state_nonce();

  Result<std::string> endpoint = consent_url_endpoint(fmt::format("/api/auth/{}/consent-url", name),
                                                      port, state, pkce.challenge);
  if (!endpoint.has_value()) co_return error(std::move(endpoint).error());
  // An empty optional makes fetch_consent_url() send the request without an Authorization header.
  std::optional<std::string> no_bearer;
  Result<std::string> consent =
      co_await fetch_consent_url(std::move(*endpoint), std::move(no_bearer));
  if (!consent.has_value()) co_return error(std::move(consent).error());

  Result<std::string> code = co_await open_browser_and_wait_for_code(
      std::move(*consent), std::move(*listener), std::move(state), std::move(stop));
  if (!code.has_value()) co_return error(std::move(code).error());

  logging::write("[auth] sign_in({}): got code, exchanging for tokens...", name);
  std::string provider_text(name);
  std::string verifier = pkce.verifier;
  std::optional<std::string> no_web_state;
  // The consent request carried only the challenge. The verifier it was hashed from is handed over
  // here, together with the port that received the redirect.
  Result<token::LoginOutcome> exchanged = co_await token::exchange_oauth_from_browser(
      std::move(provider_text), std::move(*code), std::move(verifier), std::move(no_web_state),
      port);
  if (!exchanged.has_value()) co_return error(std::move(exchanged).error());

  user::UserProfile profile = user::UserProfile::from_tokens(exchanged->tokens);
  logging::write("[auth] sign_in({}): success for {}", name, profile.email);
  co_return profile;
}

Result<std::string> consent_url_endpoint(std::string_view path, std::uint16_t port,
                                         std::string_view state, std::string_view challenge) {
  Result<std::string> base = token::backend_link::environment().base_url();
  if (!base.has_value()) return error(std::move(base).error());
  return fmt::format("{}{}?port={}&state={}&code_challenge={}", *base, path, port,
                     core::url::encode_component(state), core::url::encode_component(challenge));
}

boost::asio::awaitable<Result<std::string>> fetch_consent_url(std::string request_url,
                                                              std::optional<std::string> bearer) {
  namespace http = core::http_client;
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) {
    co_return error(fmt::format("Failed to build HTTP client: {}", client.error()));
  }
  // The URL is copied, not moved, because the status failure below still takes its path from
  // `request_url`.
  http::Request request{.method = "GET",
                        .url = request_url,
                        .timeout = consent_url_timeout,
                        .max_body_bytes = consent_body_cap_bytes};
  if (bearer.has_value()) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  // The query carries the attempt's state and challenge, and these texts are
  // logged: every error that names the URL names it without the query.
  auto without_query = [](http::Error failure) {
    failure.url = failure.url.substr(0, failure.url.find('?'));
    return failure.describe();
  };
  if (!reply.has_value()) {
    co_return error(
        fmt::format("Failed to fetch consent URL: {}", without_query(std::move(reply).error())));
  }
  // The status is looked at before the body error, so a refusal whose body broke off is still
  // reported by its status and not as a parse failure.
  if (!http::is_success(reply->status)) {
    co_return error(token::backend_error(operation_of(request_url), reply->status, reply->body));
  }
  if (reply->body_error.has_value()) {
    co_return error(fmt::format("Failed to parse consent URL response: {}",
                                without_query(*reply->body_error)));
  }
  Result<ConsentResp> consent = core::json::read_text<ConsentResp>(reply->body);
  if (!consent.has_value()) {
    co_return error(fmt::format("Failed to parse consent URL response: {}", consent.error()));
  }
  co_return std::move(consent->url);
}

Status open_in_browser(std::string_view url) {
  // An address that fails the check never reaches the opener; both kinds of failure then share the
  // same prefix and log line.
  Status opened = is_browser_safe(url) ? platform::desktop::opener::open_url(url)
                                       : error("refusing an address that is not https");
  if (opened.has_value()) return {};
  std::string text = fmt::format("Failed to open browser: {}", opened.error());
  logging::write("[auth] {}", text);
  return error(std::move(text));
}

boost::asio::awaitable<Result<std::string>> open_browser_and_wait_for_code(
    std::string consent_url, server::Listener listener, std::string state, std::stop_token stop) {
  std::string landing = get_post_auth_website_redirect_url();
  logging::write("[auth] opening browser (state nonce generated, consent URL from backend)");
  const Status opened = open_in_browser(consent_url);
  if (!opened.has_value()) co_return error(opened.error());  // the listener closes here
  logging::write("[auth] listening on 127.0.0.1:{} for redirect...", listener.port);

  server::WaitOptions options{.clock = wait_clock(), .stop = std::move(stop)};
  // The closure owns the listener, strings and options, since wait_for_code() takes views of the
  // landing URL and the state and must not depend on this coroutine's locals. It is mutable
  // because the listener is moved out of it, so it can run only once.
  auto wait = [listener = std::move(listener), landing = std::move(landing),
               state = std::move(state), options = std::move(options)]() mutable {
    return server::wait_for_code(std::move(listener), landing, state, options);
  };
  co_return co_await core::async::run_blocking(std::move(wait));
}

}  // namespace auth::flows::oauth
