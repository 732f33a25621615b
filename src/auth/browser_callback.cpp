/*
 * Runs the wait as a loop over single connections: the acceptor yields a socket, serve() reads and
 * judges its request, and a filled Served::callback ends the loop. A connection that brings no
 * callback is destroyed when serve() returns, so only the successful one outlives it. Accepting
 * and reading share one clock, one overall deadline and one stop token.
 */
#include "auth/browser_callback.h"

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

#include "auth/detail/loopback_accept.h"
#include "logging/logging.h"

namespace auth::server {
namespace {

// What one connection came to.
struct Served {
  // Empty after a drop, a redirect or a 404, which all let the loop go on.
  std::optional<BrowserCallback> callback;  // set: the wait is over
};

Served serve(std::unique_ptr<Connection> connection, std::string_view nonce,
             std::string_view sign_in_page_url) {
  const std::optional<std::string> line = read_request_line(*connection);
  // The headers are read off before any answer: closing a TCP socket with unread input can reset
  // the connection and cost the browser the response.
  if (!connection->dropped()) drain_headers(*connection);
  if (connection->dropped()) {
    logging::write("[auth::server] browser callback: connection dropped ({})",
                   Connection::describe(connection->stop()));
    return {};
  }
  std::string_view target;
  // A missing line or one without a target leaves `target` empty and goes through the same checks
  // as a stray request.
  if (line.has_value()) target = request_target(*line).value_or(std::string_view{});

  const std::optional<std::string> state = extract_param_from_url(target, "state");
  const std::optional<BrowserMethod> method =
      state.has_value() ? browser_method_of(*state, nonce) : std::nullopt;
  // Code and error are looked at only once the state has matched this attempt's nonce. A non-empty
  // code wins over an `error` beside it; an empty code counts as none.
  if (method.has_value()) {
    std::optional<std::string> code = extract_param_from_url(target, "code");
    if (code.has_value() && !code->empty()) {
      logging::write("[auth::server] browser callback: code received ({})", log_name(*method));
      return {BrowserCallback{std::move(*code), *method, std::move(connection)}};
    }
    const std::optional<std::string> provider_error = extract_param_from_url(target, "error");
    // A ".web" state with an error but no code is not redirected; it falls through to the 404.
    if (*method != BrowserMethod::Web && provider_error.has_value()) {
      const std::string_view page_code = provider_error_page_code(*provider_error);
      logging::write("[auth::server] browser callback: {} \xE2\x80\x94 back to the sign-in page",
                     page_code);
      send_redirect(connection->fd(), append_query(sign_in_page_url, "error", page_code));
      return {};
    }
  }
  send_response(connection->fd(), 404, "Not Found", "");
  return {};
}

}  // namespace

std::optional<BrowserMethod> browser_method_of(std::string_view state, std::string_view nonce) {
  // With the nonce "abc", "abc.web" leaves ".web" and matches, while "abcd.web" leaves "d.web" and
  // a bare "abc" leaves nothing, so both are refused.
  if (!state.starts_with(nonce)) return std::nullopt;
  const std::string_view suffix = state.substr(nonce.size());
  if (suffix == ".web") return BrowserMethod::Web;
  if (suffix == ".google") return BrowserMethod::Google;
  if (suffix == ".microsoft") return BrowserMethod::Microsoft;
  return std::nullopt;
}

std::string_view provider_error_page_code(std::string_view provider_error) {
  return provider_error == "access_denied" ? "provider_cancelled" : "provider_failed";
}

Result<BrowserCallback> wait_for_browser_callback(Listener listener, std::string_view nonce,
                                                  std::string_view sign_in_page_url,
                                                  const WaitOptions& options) {
  const core::clock::Clock& clock =
      options.clock != nullptr ? *options.clock : core::clock::system_clock();
  // Fixed once before the loop, so stray requests do not prolong the wait.
  const core::clock::MonoTime deadline = clock.monotonic_now() + options.deadline;
  std::expected<detail::LoopbackAcceptor, std::string> acceptor =
      detail::LoopbackAcceptor::adopt(std::move(listener), clock, deadline, options.stop);
  if (!acceptor.has_value()) return error(std::move(acceptor).error());

  for (;;) {
    std::expected<detail::Accepted, detail::AcceptEnd> accepted = acceptor->next();
    if (!accepted.has_value()) {
      const detail::AcceptEnd& end = accepted.error();
      if (end.kind == detail::AcceptEnd::Kind::failed) {
        return error(end.text);
      }
      // A stop and a timeout give the caller the same error text; only the log tells them apart.
      detail::log_end("browser callback", end, options.deadline);
      return error(std::string(auth_timeout_text));
    }
    auto connection = std::make_unique<Connection>(
        std::move(accepted->fd), ConnectionLimits{.clock = &clock,
                                                  .head_deadline = options.head_deadline,
                                                  .deadline = deadline,
                                                  .stop = options.stop});
    Served served = serve(std::move(connection), nonce, sign_in_page_url);
    if (served.callback.has_value()) {
      // Ends listening before the caller starts on the code; the accepted connection has its own
      // descriptor and stays open.
      acceptor->close();
      return std::move(*served.callback);
    }
  }
}

}  // namespace auth::server
