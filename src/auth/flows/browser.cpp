#include "auth/flows/browser.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "auth/browser_callback.h"
#include "auth/flows/loopback.h"
#include "auth/flows/oauth.h"
#include "auth/pkce.h"
#include "auth/token/backend_link.h"
#include "auth/token/login.h"
#include "core/blocking_pool.h"
#include "core/url.h"
#include "logging/logging.h"

namespace auth::flows::browser {
namespace {

std::string_view provider_of(server::BrowserMethod method) {
  return method == server::BrowserMethod::Google ? "google" : "microsoft";
}

}  // namespace

boost::asio::awaitable<Result<user::UserProfile>> sign_in() {
  std::stop_source stop;
  auto flow = do_sign_in(stop.get_token());
  co_return co_await oauth::run_timed_auth_flow("sign_in_with_browser", oauth::auth_flow_limit,
                                                std::move(flow), stop);
}

std::string sign_in_page_url(std::string_view base_url, std::uint16_t port, std::string_view nonce,
                             std::string_view challenge) {
  return fmt::format("{}/api/auth/web/sign-in?port={}&state={}&code_challenge={}", base_url, port,
                     core::url::encode_component(nonce), core::url::encode_component(challenge));
}

boost::asio::awaitable<Result<user::UserProfile>> do_sign_in(std::stop_token stop) {
  const pkce::Pair pkce = pkce::generate();
  Result<server::Listener> listener = oauth::bind_loopback_port();
  if (!listener.has_value()) co_return error(std::move(listener).error());
  const std::uint16_t port = listener->port;
  std::string nonce = oauth::new_state_nonce();
  Result<std::string> base = token::backend_link::environment().base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  std::string page = sign_in_page_url(*base, port, nonce, pkce.challenge);

  logging::write("[auth] sign_in_with_browser: opening the sign-in page");
  const Status opened = oauth::open_in_browser(page);
  if (!opened.has_value()) co_return error(opened.error());  // the listener closes here

  server::WaitOptions options{.clock = oauth::wait_clock(), .stop = std::move(stop)};
  auto wait = [listener = std::move(*listener), nonce, page = std::move(page),
               options = std::move(options)]() mutable {
    return server::wait_for_browser_callback(std::move(listener), nonce, page, options);
  };
  Result<server::BrowserCallback> callback = co_await core::async::run_blocking(std::move(wait));
  if (!callback.has_value()) co_return error(std::move(callback).error());

  std::string verifier = pkce.verifier;
  Result<Exchanged> exchanged = co_await exchange(callback->method, std::move(callback->code),
                                                  std::move(verifier), port, std::move(nonce));
  server::send_redirect(callback->connection->fd(), final_redirect_url(*base, exchanged));
  callback->connection.reset();
  if (!exchanged.has_value()) co_return error(std::move(exchanged).error());

  user::UserProfile profile = user::UserProfile::from_tokens(exchanged->tokens);
  logging::write("[auth] sign_in_with_browser: success for {}", profile.email);
  co_return profile;
}

boost::asio::awaitable<Result<Exchanged>> exchange(server::BrowserMethod method, std::string code,
                                                   std::string verifier, std::uint16_t port,
                                                   std::string nonce) {
  Result<token::LoginOutcome> outcome = error("");
  if (method == server::BrowserMethod::Web) {
    nlohmann::json body = {{"code", std::move(code)}, {"code_verifier", std::move(verifier)}};
    std::string path = "/api/auth/web/exchange";
    outcome = co_await token::login_via_backend_with_ticket(std::move(path), std::move(body));
  } else {
    std::string provider(provider_of(method));
    std::optional<std::string> web_state(std::move(nonce));
    outcome = co_await token::exchange_oauth_from_browser(
        std::move(provider), std::move(code), std::move(verifier), std::move(web_state), port);
  }
  if (!outcome.has_value()) co_return error(std::move(outcome).error());
  co_return Exchanged{std::move(outcome->tokens), std::move(outcome->web_session_ticket)};
}

std::string_view page_error_code(std::string_view error_text) {
  const std::size_t open = error_text.rfind('[');
  if (open == std::string_view::npos || !error_text.ends_with(']')) return "sign_in_failed";
  if (open + 1 >= error_text.size() - 1) return "sign_in_failed";
  const std::string_view word = error_text.substr(open + 1, error_text.size() - open - 2);
  if (word == "expired" || word == "invalid_grant") return "expired";
  if (word == "user_inactive") return "user_inactive";
  return "sign_in_failed";
}

std::string final_redirect_url(std::string_view base_url, const Result<Exchanged>& exchanged) {
  if (!exchanged.has_value()) {
    return server::append_query(fmt::format("{}/api/auth/web/sign-in", base_url), "error",
                                page_error_code(exchanged.error()));
  }
  const std::string opening = fmt::format("{}/api/auth/web/opening", base_url);
  if (!exchanged->ticket.has_value()) return opening;
  return server::append_query(opening, "ticket", *exchanged->ticket);
}

}  // namespace auth::flows::browser
