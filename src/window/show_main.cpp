#include "window/show_main.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/on_main.h"
#include "window/geometry.h"
#include "window/main_window.h"
#include "window/startup_milestones.h"
#include "window/summary.h"

namespace window {

namespace pd = platform::desktop;

namespace {

// Up to sign_in_attempts checks, sign_in_retry_delay apart; true at the first
// that finds a user. No user and an error text both count as signed out.
boost::asio::awaitable<bool> wait_for_user(const links::Links& links) {
  for (int attempt = 1; attempt <= sign_in_attempts; ++attempt) {
    const Result<bool> user = co_await links.signed_in();
    if (user.has_value() && *user) co_return true;
    if (user.has_value()) {
      logging::write("[show_main_window] auth read returned no user (attempt {}/{})", attempt,
                     sign_in_attempts);
    } else {
      logging::write("[show_main_window] auth check failed (attempt {}/{}): {}", attempt,
                     sign_in_attempts, user.error());
    }
    if (attempt < sign_in_attempts) co_await links.sleep(sign_in_retry_delay);
  }
  co_return false;
}

// On the blocking pool: builds the main window unless a concurrent caller did
// first. Holds main_build_lock() across the build, which waits for the main loop.
Status build_main_window(pd::Desktop& desktop, bool always_on_top) {
  std::lock_guard lock(main_build_lock());
  if (desktop.find_window(main_label)) return {};
  return create_main_window(desktop, always_on_top);
}

}  // namespace

boost::asio::awaitable<Status> show_main_window(std::shared_ptr<pd::Desktop> desktop,
                                                bool always_on_top, bool start_capture,
                                                links::Links links) {
  // Before the check, so a refused call opens the gate too.
  startup_milestones::reached(startup_milestones::Milestone::window_opened);
  if (!co_await wait_for_user(links)) {
    logging::write(
        "[show_main_window] User not authenticated after retries, cannot show assist bar");
    co_return error(std::string(not_signed_in_text));
  }

  auto find_main = [desktop] { return desktop->find_window(main_label).has_value(); };
  const std::optional<bool> found = co_await detail::on_main(desktop, std::move(find_main));
  const bool rebuilt = !found.value_or(false);
  if (rebuilt) {
    auto build = [desktop, always_on_top] { return build_main_window(*desktop, always_on_top); };
    const Status built = co_await core::async::run_blocking(std::move(build));
    if (!built.has_value()) {
      logging::write("[show_main_window] Main window not found and could not be created");
      co_return error(std::string(main_window_unavailable_text));
    }
  }

  // One turn of the main loop, in this order; every request's failure is ignored.
  auto present = [desktop, always_on_top, rebuilt,
                  request_evaluate = links.request_click_through_evaluate] {
    (void)desktop->set_size(main_label, pd::LogicalSize{assist_bar_width, assist_bar_height});
    (void)geometry::position_window_top_center(*desktop, main_label, assist_bar_top);
    // Unlike bring_to_front(), this also clears an always-on-top state.
    (void)desktop->set_always_on_top(main_label, always_on_top);
    bring_to_front(*desktop, main_label, always_on_top);
    if (rebuilt) {
      logging::write("[show_main_window] Assist bar window (re)created, shown and focused");
    } else {
      logging::write("[show_main_window] Assist bar window shown and focused");
    }
    request_evaluate();
    summary::hide_for_meeting(*desktop);
    logging::write("[show_main_window] Summary window hidden (off-screen) behind assist bar");
  };
  (void)co_await detail::on_main(desktop, std::move(present));

  if (start_capture) {
    links.queue_start_capture_request();
    logging::write("[show_main_window] queued start-capture request for the assist bar");
  }
  co_return Status{};
}

}  // namespace window
