#include "window/dashboard.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/capture_hiding.h"
#include "window/detail/on_main.h"
#include "window/geometry.h"
#include "window/main_window.h"
#include "window/startup_milestones.h"
#include "window/summary.h"

namespace window::dashboard {

namespace pd = platform::desktop;

namespace {

constexpr pd::LogicalSize dashboard_size{1200, 800};
constexpr pd::LogicalSize dashboard_min_size{800, 600};

boost::asio::awaitable<bool> is_signed_in(const links::Links& links) {
  const Result<bool> user = co_await links.signed_in();
  co_return user.has_value() && *user;
}

// On the main thread: the dashboard to the front, built first when missing.
void bring_forward(pd::Desktop& desktop) {
  if (!desktop.find_window(label)) {
    const Status built = create_dashboard_window(desktop);
    if (!built.has_value()) {
      logging::write("Failed to create dashboard window: {}", built.error());
      return;
    }
  }
  bring_to_front(desktop, label, true);
}

boost::asio::awaitable<void> open_task(std::shared_ptr<pd::Desktop> desktop, links::Links links) {
  if (!co_await is_signed_in(links)) {
    logging::write("[open_dashboard] User not authenticated, cannot open dashboard");
    co_return;
  }
  auto bring = [desktop] { bring_forward(*desktop); };
  (void)co_await detail::on_main(desktop, std::move(bring));
}

boost::asio::awaitable<void> emit_route_later(std::shared_ptr<pd::Desktop> desktop,
                                              std::string payload, links::Sleep sleep) {
  co_await sleep(route_delay);
  (void)desktop->emit(route_event, std::move(payload));
}

// On the main thread: hides the dashboard and brings the summary window forward
// centred, building it when missing. Answers whether the summary window was
// built, so the route is still to be sent; otherwise it has been sent.
bool show_route(pd::Desktop& desktop, const std::string& payload) {
  if (desktop.find_window(label)) (void)desktop.hide(label);
  if (desktop.find_window(summary::label)) {
    // The route is the page's argument: it stays out of the log.
    logging::write("[DIAG-SUMMARY] open_dashboard_to SHOWING summary (path=<not logged>)");
    summary::show_centered(desktop);
    (void)desktop.emit(route_event, payload);
    return false;
  }
  const Status built = summary::create(desktop);
  if (!built.has_value()) {
    logging::write("Failed to create summary window: {}", built.error());
    return false;
  }
  summary::show_centered(desktop);
  return true;
}

boost::asio::awaitable<void> route_task(std::shared_ptr<pd::Desktop> desktop, std::string path,
                                        links::Links links) {
  if (!co_await is_signed_in(links)) {
    logging::write("[open_dashboard_to] User not authenticated, cannot open dashboard");
    co_return;
  }
  std::string payload = core::json::write(path);
  auto show = [desktop, payload] { return show_route(*desktop, payload); };
  const std::optional<bool> built = co_await detail::on_main(desktop, std::move(show));
  if (!built.value_or(false)) co_return;
  // A further task: this one is done once the summary window is up.
  links.spawn(emit_route_later(desktop, std::move(payload), links.sleep));
}

}  // namespace

Status create_dashboard_window(pd::Desktop& desktop) {
  startup_milestones::reached(startup_milestones::Milestone::window_opened);
  pd::WindowOptions options;
  options.label = label;
  options.url = pd::app_url("");
  options.title = "BrisVale - Dashboard";
  options.decorations = true;
  options.inner_size = dashboard_size;
  options.min_inner_size = dashboard_min_size;
  // Centred as it is built: it is visible from the start, so it never shows
  // anywhere else first.
  if (const Result<std::vector<pd::Monitor>> monitors = desktop.monitors(); monitors.has_value()) {
    if (const std::optional<pd::Monitor> primary = geometry::primary_monitor(*monitors)) {
      options.position = geometry::centered_in_work_area(*primary, dashboard_size);
    }
  }
  options.content_protected = detail::capture_hiding::content_protected();
  options.visible = true;
  return desktop.create_window(std::move(options));
}

void open_dashboard(std::shared_ptr<pd::Desktop> desktop, links::Links links) {
  const links::Spawn spawn = links.spawn;
  spawn(open_task(std::move(desktop), std::move(links)));
}

Status toggle_dashboard(pd::Desktop& desktop) {
  startup_milestones::reached(startup_milestones::Milestone::window_opened);
  const std::optional<pd::WindowInfo> dashboard = desktop.find_window(label);
  if (!dashboard) {
    const Status built = create_dashboard_window(desktop);
    if (!built.has_value()) return error("Failed to create dashboard window: " + built.error());
    bring_to_front(desktop, label, true);
    return {};
  }
  if (dashboard->visible) {
    const Status hidden = desktop.hide(label);
    if (!hidden.has_value()) return error("Failed to hide dashboard window: " + hidden.error());
    return {};
  }
  bring_to_front(desktop, label, true);
  return {};
}

void open_dashboard_to(std::shared_ptr<pd::Desktop> desktop, std::string path, links::Links links) {
  const links::Spawn spawn = links.spawn;
  spawn(route_task(std::move(desktop), std::move(path), std::move(links)));
}

}  // namespace window::dashboard
