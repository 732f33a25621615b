#include "auth/browser_callback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "logging/logging.h"

namespace auth::server {
namespace {

using std::chrono::milliseconds;

// The longest real wait between two looks at the clock and the stop request.
constexpr milliseconds poll_slice{50};

std::string system_error_text(int error_number) {
  return std::system_category().message(error_number);
}

bool set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int poll_timeout(core::clock::MonoTime now, core::clock::MonoTime deadline) {
  const milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
  return static_cast<int>(std::clamp(left, milliseconds{0}, poll_slice).count());
}

// What one connection came to.
struct Served {
  std::optional<BrowserCallback> callback;  // set: the wait is over
};

Served serve(std::unique_ptr<Connection> connection, std::string_view nonce,
             std::string_view sign_in_page_url) {
  const std::optional<std::string> line = read_request_line(*connection);
  if (!connection->dropped()) drain_headers(*connection);
  if (connection->dropped()) {
    logging::write("[auth::server] browser callback: connection dropped ({})",
                   Connection::describe(connection->stop()));
    return {};
  }
  std::string_view target;
  if (line.has_value()) target = request_target(*line).value_or(std::string_view{});

  const std::optional<std::string> state = extract_param_from_url(target, "state");
  const std::optional<BrowserMethod> method =
      state.has_value() ? browser_method_of(*state, nonce) : std::nullopt;
  if (method.has_value()) {
    std::optional<std::string> code = extract_param_from_url(target, "code");
    if (code.has_value() && !code->empty()) {
      logging::write("[auth::server] browser callback: code received ({})", log_name(*method));
      return {BrowserCallback{std::move(*code), *method, std::move(connection)}};
    }
    const std::optional<std::string> provider_error = extract_param_from_url(target, "error");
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
  if (!set_non_blocking(listener.fd.get())) return error(system_error_text(errno));

  const core::clock::MonoTime deadline = clock.monotonic_now() + options.deadline;
  for (;;) {
    if (options.stop.stop_requested()) {
      logging::write("[auth::server] browser callback: stopped");
      return error(std::string(auth_timeout_text));
    }
    const core::clock::MonoTime now = clock.monotonic_now();
    if (now >= deadline) {
      logging::write("[auth::server] browser callback: timed out after {}s",
                     std::chrono::duration_cast<std::chrono::seconds>(options.deadline).count());
      return error(std::string(auth_timeout_text));
    }
    pollfd waiting{.fd = listener.fd.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(now, deadline));
    if (ready < 0 && errno != EINTR) return error(system_error_text(errno));
    if (ready <= 0) continue;

    core::UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.get() < 0) {
      const int accept_error = errno;
      if (accept_error == EAGAIN || accept_error == EWOULDBLOCK || accept_error == EINTR ||
          accept_error == ECONNABORTED) {
        continue;
      }
      return error(system_error_text(accept_error));
    }
    auto connection = std::make_unique<Connection>(
        std::move(accepted), ConnectionLimits{.clock = &clock,
                                              .head_deadline = options.head_deadline,
                                              .deadline = deadline,
                                              .stop = options.stop});
    Served served = serve(std::move(connection), nonce, sign_in_page_url);
    if (served.callback.has_value()) return std::move(*served.callback);
  }
}

}  // namespace auth::server
