#include "auth/flows/google.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "auth/flows/loopback.h"
#include "auth/flows/oauth.h"
#include "auth/pkce.h"
#include "auth/token/connect_calendar.h"
#include "backend_auth/access_token.h"
#include "logging/logging.h"

namespace auth::flows::google {

boost::asio::awaitable<Status> connect_calendar() {
  std::stop_source stop;
  auto flow = do_connect_calendar(stop.get_token());
  co_return co_await oauth::run_timed_auth_flow("connect_google_calendar", oauth::auth_flow_limit,
                                                std::move(flow), stop);
}

boost::asio::awaitable<Status> do_connect_calendar(std::stop_token stop) {
  const pkce::Pair pkce = pkce::generate();
  Result<server::Listener> listener = oauth::bind_loopback_port();
  if (!listener.has_value()) co_return error(std::move(listener).error());
  const std::uint16_t port = listener->port;
  std::string state = oauth::new_state_nonce();

  backend_auth::AuthResult<std::string> bearer = co_await backend_auth::get_valid_access_token();
  if (!bearer.has_value()) {
    co_return error(
        fmt::format("Sign in first before connecting Calendar: {}", bearer.error().display()));
  }
  Result<std::string> endpoint = oauth::consent_url_endpoint(
      "/api/auth/google/calendar/consent-url", port, state, pkce.challenge);
  if (!endpoint.has_value()) co_return error(std::move(endpoint).error());
  std::optional<std::string> token(std::move(*bearer));
  Result<std::string> consent =
      co_await oauth::fetch_consent_url(std::move(*endpoint), std::move(token));
  if (!consent.has_value()) co_return error(std::move(consent).error());

  logging::write("[auth] do_connect_calendar: opening browser for Calendar consent");
  Result<std::string> code = co_await oauth::open_browser_and_wait_for_code(
      std::move(*consent), std::move(*listener), std::move(state), std::move(stop));
  if (!code.has_value()) co_return error(std::move(code).error());

  logging::write("[auth] do_connect_calendar: got code, upgrading scopes...");
  std::string verifier = pkce.verifier;
  Status connected =
      co_await token::connect_calendar::connect(std::move(*code), port, std::move(verifier));
  if (!connected.has_value()) co_return connected;
  logging::write("[auth] do_connect_calendar: Calendar connected");
  co_return Status{};
}

}  // namespace auth::flows::google
