/*
 * Stands in for a desktop by keeping windows and webviews as plain records in memory. A typical
 * call goes through call_on_main(), takes `mutex_`, logs an operation with record(), which may
 * inject a failure, and only then checks its arguments and edits the records, so a failed call
 * leaves a log entry but no change. Work posted to the queue, such as script answers and close
 * requests, happens when a test drives the loop with run(), run_until() or run_pending(). The
 * simulate and page methods play the user and the pages, feeding events and requests into
 * DesktopBase and collecting what comes back.
 */
#include "support/fake_desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/desktop/detail/desktop_base.h"
#include "platform/desktop/detail/monitors.h"
#include "platform/desktop/detail/reply.h"

namespace platform::desktop::fake {

namespace {

// lround rounds halves away from zero whatever the rounding mode: 10.5 gives 11 and -10.5 gives
// -11.
std::int32_t round_to_int(double value) { return static_cast<std::int32_t>(std::lround(value)); }

// Zero and negative sizes become 0; converting a negative value to unsigned would give a huge size
// instead.
std::uint32_t round_to_size(double value) {
  return value <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(value));
}

std::string window_not_found(std::string_view label) {
  return fmt::format("window `{}` not found", label);
}

std::string webview_not_found(std::string_view label) {
  return fmt::format("webview `{}` not found", label);
}

// `mutex_` is not recursive. record() and the methods ending in `_locked` expect it to be held,
// while the other helpers take it themselves and must not be called under it. page_gone() and
// page_loaded() are called with it held, so they must not come back into a method that locks it.
class FakeDesktopImpl final : public detail::DesktopBase, public FakeDesktop {
 public:
  FakeDesktopImpl(FakeOptions fake_options, std::filesystem::path browser_data)
      : DesktopBase(nullptr),
        browser_data_(std::move(browser_data)),
        display_(std::move(fake_options)) {}

  // Done here because the members of this class are still alive; by the time the base destructor
  // runs they are already gone.
  ~FakeDesktopImpl() override { end_loop(); }

  // ---- Loop ----

  void run() override {
    while (true) {
      // The call in the condition does the work. It repeats until a pass runs nothing, so tasks
      // posted by other tasks are run as well.
      while (queue()->run_some(std::numeric_limits<std::size_t>::max())) {
      }
      if (queue()->is_closed()) {
        // Tasks posted before quit() still run.
        while (queue()->run_some(std::numeric_limits<std::size_t>::max())) {
        }
        return;
      }
      // There is no deadline, so the wait ends only through the queue itself.
      queue()->wait_for_work(std::chrono::steady_clock::time_point::max());
    }
  }

  // Only closes the queue; run() notices this after its current drain and then returns.
  void quit() override { queue()->close(); }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // One task at a time, so that `done` is asked after each and the tasks behind the decisive
      // one stay queued.
      while (queue()->run_some(1)) {
        if (done()) return true;
      }
      // Asked again with the queue empty, for a condition that held from the start or was made
      // true by another thread.
      if (done()) return true;
      // The deadline is looked at only once the queue is empty, so a zero timeout still runs the
      // work already waiting, and a long run of tasks can pass the deadline.
      if (queue()->is_closed() || std::chrono::steady_clock::now() >= deadline) return false;
      queue()->wait_for_work(deadline);
    }
  }

  void run_pending() override {
    // Also runs tasks posted during the drain, but does not wait for later ones.
    while (queue()->run_some(std::numeric_limits<std::size_t>::max())) {
    }
  }

  // ---- Records ----

  void fail_call(std::size_t n, FailMode mode) override {
    std::lock_guard lock(mutex_);
    // `n` counts from 1 over all operations since construction, not from this call. With three
    // already recorded, 5 lets the next one pass and fails the one after; operation_count() + 1
    // fails the very next. Zero switches failures off.
    fail_at_ = n;
    fail_mode_ = mode;
  }

  std::vector<Operation> operations() const override {
    std::lock_guard lock(mutex_);
    return operations_;
  }

  std::size_t operation_count() const override {
    std::lock_guard lock(mutex_);
    return operations_.size();
  }

  // Includes windows destroyed since, as entries are not removed from `created_`.
  std::vector<WindowOptions> created_windows() const override {
    std::lock_guard lock(mutex_);
    return created_;
  }

  // Answers a copy and records nothing, so looking at the state does not shift the numbering used
  // by fail_call().
  std::optional<FakeWindow> window_state(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }

  // Affects later monitors() calls and the default position of new windows; existing windows stay
  // where they are.
  void set_monitors(std::vector<Monitor> monitors) override {
    std::lock_guard lock(mutex_);
    display_.monitors = std::move(monitors);
  }

  void set_cursor_position(PhysicalPosition position) override {
    std::lock_guard lock(mutex_);
    display_.cursor = position;
  }

  void set_left_button_down(bool down) override {
    std::lock_guard lock(mutex_);
    display_.left_button_down = down;
  }

  // evaluate_script() copies the result when called, so a change here does not reach answers
  // already queued.
  void set_script_result(Result<std::string> result) override {
    std::lock_guard lock(mutex_);
    script_result_ = std::move(result);
  }

  // ---- Windows ----

  Status create_window(WindowOptions options) override {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      // Comes first, so an injected failure hides any error the options would have caused, and a
      // refused call is still logged.
      BV_TRY(record("create_window", options.label, options.url));
      if (options.label.empty()) return error("a window needs a label");
      if (windows_.contains(options.label)) {
        return error(fmt::format("a window labelled `{}` already exists", options.label));
      }
      if (!options.parent.empty() && !windows_.contains(options.parent)) {
        return error(window_not_found(options.parent));
      }
      const std::string webview_label =
          options.webview_label.empty() ? options.label : options.webview_label;
      // A label clash matters only when a webview will be made, that is, when there is a url.
      if (!options.url.empty() && find_webview_locked(webview_label) != nullptr) {
        return error(fmt::format("a webview labelled `{}` already exists", webview_label));
      }
      const double scale = display_.scale_factor;
      FakeWindow window;
      window.options = options;
      // A given position is logical and is scaled: 100,50 at a scale of 1.5 becomes 150,75.
      // Without one the window goes to the top left of the first monitor's work area, or keeps the
      // default position when there are no monitors.
      if (options.position) {
        window.outer_position = {round_to_int(options.position->x * scale),
                                 round_to_int(options.position->y * scale)};
      } else if (!display_.monitors.empty()) {
        window.outer_position = display_.monitors.front().work_area.position;
      }
      window.inner_size = {round_to_size(options.inner_size.width * scale),
                           round_to_size(options.inner_size.height * scale)};
      window.visible = options.visible;
      // A window created hidden does not start focused, even if its options ask for focus. The
      // focus flags of other windows are left alone.
      window.focused = options.visible && options.focus;
      window.always_on_top = options.always_on_top;
      window.content_protected = options.content_protected;
      window.skip_taskbar = options.skip_taskbar;
      window.visible_on_all_workspaces = options.visible_on_all_workspaces;
      window.accept_focus = options.accept_focus;
      window.title = options.title;
      window.kind = options.kind;
      window.resizable = options.resizable;
      window.background_color = options.background_color;
      // `created_` does not shrink, so an id is not reused after its window is destroyed: the
      // first window gets 0x1001 and the second 0x1002.
      window.native_id = 0x1001 + created_.size();
      windows_.emplace(options.label, std::move(window));
      window_order_.push_back(options.label);
      created_.push_back(options);
      // Without a url the window starts with no webview; add_webview() can supply one later. The
      // new webview fills the window's logical inner size.
      if (!options.url.empty()) {
        add_webview_locked(options.label, webview_label, options.url, options.context, {},
                           options.inner_size);
      }
      return {};
    });
  }

  // Removes the window at once, without asking and without sending events; simulate_window_event()
  // is the path that does both.
  Status destroy_window(std::string_view label) override {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      BV_TRY(record("destroy_window", label, ""));
      if (!windows_.contains(label)) return error(window_not_found(label));
      // Looked up first because find() accepts a string_view through the transparent comparator,
      // which saves building a string key.
      windows_.erase(windows_.find(label));
      std::erase(window_order_, std::string(label));
      // The predicate runs exactly once for each webview, so page_gone() is called once for each
      // page of the window, while its record is still in the list.
      std::erase_if(webviews_, [&](const Webview& w) {
        if (w.window_label == label) page_gone(w.id);
        return w.window_label == label;
      });
      return {};
    });
  }

  // As on the display: the request is recorded now and delivered by the loop.
  Status close_window(std::string_view label) override {
    {
      // Only the label is checked now. When the loop delivers the request and nobody refuses it,
      // destroy_window() runs too, so an accepted close leaves two operations in the log. The
      // label is copied into the task because the caller's view may be gone by then.
      std::lock_guard lock(mutex_);
      BV_TRY(record("close_window", label, ""));
      if (!windows_.contains(label)) return error(window_not_found(label));
    }
    (void)post_to_main([this, target = std::string(label)] {
      (void)simulate_window_event({.label = target, .kind = WindowEventKind::close_requested});
    });
    return {};
  }

  // Not recorded, so it neither counts towards fail_call() nor can be made to fail by it.
  std::optional<WindowInfo> find_window(std::string_view label) override {
    auto found = call_on_main([&]() -> std::optional<WindowInfo> {
      std::lock_guard lock(mutex_);
      const auto it = windows_.find(label);
      if (it == windows_.end()) return std::nullopt;
      WindowInfo info;
      info.label = std::string(label);
      for (const Webview& w : webviews_) {
        if (w.window_label == label) info.webview_labels.push_back(w.label);
      }
      info.visible = it->second.visible;
      info.always_on_top = it->second.always_on_top;
      info.ignores_cursor_events = it->second.ignores_cursor_events;
      info.content_protected = it->second.content_protected;
      info.minimized = it->second.minimized;
      info.maximized = it->second.maximized;
      info.resizable = it->second.resizable;
      info.maximizable = it->second.maximizable;
      return info;
    });
    // A call that could not be run on the main loop looks the same to the caller as an unknown
    // window.
    return found.has_value() ? std::move(*found) : std::nullopt;
  }

  std::vector<std::string> window_labels() override {
    auto labels = call_on_main([&] {
      std::lock_guard lock(mutex_);
      return window_order_;
    });
    // An empty list stands both for no windows and for a call that could not be run.
    return labels.has_value() ? std::move(*labels) : std::vector<std::string>{};
  }

  Result<PhysicalPosition> outer_position(std::string_view label) override {
    return window_query(label, "outer_position",
                        [](const FakeWindow& w, std::int32_t) { return w.outer_position; });
  }

  // The content starts below the title bar: with a bar of 60 physical pixels, an outer y of 100
  // gives an inner y of 160. The x is the same, as the fake has no side borders.
  Result<PhysicalPosition> inner_position(std::string_view label) override {
    return window_query(label, "inner_position", [](const FakeWindow& w, std::int32_t title) {
      return PhysicalPosition{w.outer_position.x, w.outer_position.y + title};
    });
  }

  // The stored size is the inner one, and the title bar is added on reading: 800x600 with a 60
  // pixel bar answers 800x660.
  Result<PhysicalSize> outer_size(std::string_view label) override {
    return window_query(label, "outer_size", [](const FakeWindow& w, std::int32_t title) {
      return PhysicalSize{w.inner_size.width,
                          w.inner_size.height + static_cast<std::uint32_t>(title)};
    });
  }

  Result<PhysicalSize> inner_size(std::string_view label) override {
    return window_query(label, "inner_size",
                        [](const FakeWindow& w, std::int32_t) { return w.inner_size; });
  }

  Result<double> scale_factor(std::string_view label) override {
    // Read before the query, because the reader runs with `mutex_` held and display_scale() takes
    // that lock itself.
    const double scale = display_scale();
    return window_query(label, "scale_factor",
                        [scale](const FakeWindow&, std::int32_t) { return scale; });
  }

  // Positions are kept in physical pixels, so a logical one is scaled when applied. The prefix in
  // the recorded detail tells the two overloads apart: "logical:10,20" or "physical:10,20".
  Status set_position(std::string_view label, LogicalPosition position) override {
    return window_change(
        label, "set_position", fmt::format("logical:{},{}", position.x, position.y),
        [position](FakeWindow& w, double scale) {
          w.outer_position = {round_to_int(position.x * scale), round_to_int(position.y * scale)};
        });
  }

  Status set_position(std::string_view label, PhysicalPosition position) override {
    return window_change(label, "set_position",
                         fmt::format("physical:{},{}", position.x, position.y),
                         [position](FakeWindow& w, double) { w.outer_position = position; });
  }

  // Sets the inner size; the title bar is not part of it. A logical 400x300 at a scale of 1.5 is
  // stored as 600x450.
  Status set_size(std::string_view label, LogicalSize size) override {
    return window_change(
        label, "set_size", fmt::format("logical:{}x{}", size.width, size.height),
        [size](FakeWindow& w, double scale) {
          w.inner_size = {round_to_size(size.width * scale), round_to_size(size.height * scale)};
        });
  }

  Status set_size(std::string_view label, PhysicalSize size) override {
    return window_change(label, "set_size", fmt::format("physical:{}x{}", size.width, size.height),
                         [size](FakeWindow& w, double) { w.inner_size = size; });
  }

  Status show(std::string_view label) override {
    return window_change(label, "show", "", [](FakeWindow& w, double) {
      // Must run before `visible` is set. Only a window that was hidden takes its focus from its
      // options; showing a visible one leaves its focus as it was.
      if (!w.visible) w.focused = w.options.focus;
      w.visible = true;
    });
  }

  Status hide(std::string_view label) override {
    return window_change(label, "hide", "", [](FakeWindow& w, double) {
      w.visible = false;
      // Cleared along with visibility, so a hidden window does not still count as focused.
      w.focused = false;
    });
  }

  Status set_title(std::string_view label, std::string_view title) override {
    return window_change(label, "set_title", std::string(title),
                         [title = std::string(title)](FakeWindow& w, double) { w.title = title; });
  }

  // Focusing a hidden window succeeds but leaves it unfocused.
  Status set_focus(std::string_view label) override {
    return window_change(label, "set_focus", "",
                         [](FakeWindow& w, double) { w.focused = w.visible; });
  }

  Status set_always_on_top(std::string_view label, bool on) override {
    return window_change(label, "set_always_on_top", on ? "true" : "false",
                         [on](FakeWindow& w, double) { w.always_on_top = on; });
  }

  Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return window_change(label, "set_ignore_cursor_events", ignore ? "true" : "false",
                         [ignore](FakeWindow& w, double) { w.ignores_cursor_events = ignore; });
  }

  Status set_content_protected(std::string_view label, bool on) override {
    return window_change(label, "set_content_protected", on ? "true" : "false",
                         [on](FakeWindow& w, double) { w.content_protected = on; });
  }

  // Takes the lock directly instead of going through the main loop, and records nothing, so it
  // answers even when the loop is not running. The ids come in window creation order.
  std::vector<std::uint64_t> content_protected_native_windows() override {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    for (const std::string& label : window_order_) {
      // Used without a check because create_window() and destroy_window() change `windows_` and
      // `window_order_` under one lock, so a listed label has a window.
      const FakeWindow& w = windows_.find(label)->second;
      if (w.visible && w.content_protected) ids.push_back(w.native_id);
    }
    return ids;
  }

  Status set_resizable(std::string_view label, bool resizable) override {
    return window_change(label, "set_resizable", resizable ? "true" : "false",
                         [resizable](FakeWindow& w, double) { w.resizable = resizable; });
  }

  Status set_maximizable(std::string_view label, bool maximizable) override {
    return window_change(label, "set_maximizable", maximizable ? "true" : "false",
                         [maximizable](FakeWindow& w, double) { w.maximizable = maximizable; });
  }

  Status minimize(std::string_view label) override {
    return window_change(label, "minimize", "", [](FakeWindow& w, double) { w.minimized = true; });
  }

  Status maximize(std::string_view label) override {
    return window_change(label, "maximize", "", [](FakeWindow& w, double) {
      // On a window that is not resizable the call succeeds and is recorded but changes nothing.
      // The stored size and position do not change in either case.
      if (w.resizable) w.maximized = true;
    });
  }

  Status unmaximize(std::string_view label) override {
    return window_change(label, "unmaximize", "",
                         [](FakeWindow& w, double) { w.maximized = false; });
  }

  // Nothing moves; the test sees the drag only as a recorded operation.
  Status start_move_drag(std::string_view label) override {
    return window_change(label, "start_move_drag", "", [](FakeWindow&, double) {});
  }

  Status start_resize_drag(std::string_view label, WindowEdge edge) override {
    // Indexed by the value of the enum, so the names must stay in the order of WindowEdge.
    static constexpr const char* names[] = {"north", "north_east", "east", "south_east",
                                            "south", "south_west", "west", "north_west"};
    return window_change(label, "start_resize_drag", names[static_cast<std::size_t>(edge)],
                         [](FakeWindow&, double) {});
  }

  Status set_background_color(std::string_view label, Rgba color) override {
    return window_change(label, "set_background_color",
                         fmt::format("{},{},{},{}", color.r, color.g, color.b, color.a),
                         [color](FakeWindow& w, double) { w.background_color = color; });
  }

  Result<std::vector<Monitor>> monitors() override {
    return call_on_main([&]() -> Result<std::vector<Monitor>> {
      std::lock_guard lock(mutex_);
      BV_TRY(record("monitors", "", ""));
      std::vector<Monitor> monitors = display_.monitors;
      // Works on the copy, so the list given by the test stays unmarked and each call marks
      // afresh.
      detail::mark_primary(monitors);
      return monitors;
    });
  }

  Status set_skip_taskbar(std::string_view label, bool skip) override {
    return window_change(label, "set_skip_taskbar", skip ? "true" : "false",
                         [skip](FakeWindow& w, double) { w.skip_taskbar = skip; });
  }

  Status set_visible_on_all_workspaces(std::string_view label, bool on) override {
    return window_change(label, "set_visible_on_all_workspaces", on ? "true" : "false",
                         [on](FakeWindow& w, double) { w.visible_on_all_workspaces = on; });
  }

  Status set_accept_focus(std::string_view label, bool accept) override {
    return window_change(label, "set_accept_focus", accept ? "true" : "false",
                         [accept](FakeWindow& w, double) { w.accept_focus = accept; });
  }

  Status set_window_kind(std::string_view label, WindowKind kind) override {
    // A kind other than utility or dock is recorded as "normal", while the window stores the real
    // value.
    const char* name = kind == WindowKind::utility ? "utility"
                       : kind == WindowKind::dock  ? "dock"
                                                   : "normal";
    return window_change(label, "set_window_kind", name,
                         [kind](FakeWindow& w, double) { w.kind = kind; });
  }

  Result<bool> left_button_down() override {
    return call_on_main([&]() -> Result<bool> {
      std::lock_guard lock(mutex_);
      BV_TRY(record("left_button_down", "", ""));
      return display_.left_button_down;
    });
  }

  Result<PhysicalPosition> cursor_position() override {
    return call_on_main([&]() -> Result<PhysicalPosition> {
      std::lock_guard lock(mutex_);
      BV_TRY(record("cursor_position", "", ""));
      return display_.cursor;
    });
  }

  // ---- Webviews ----

  Status add_webview(std::string_view window_label, WebviewOptions options) override {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      // The window's label goes in as the detail, so a test can tell where the webview was asked
      // for.
      BV_TRY(record("add_webview", options.label, std::string(window_label)));
      if (options.label.empty()) return error("a webview needs a label");
      if (!windows_.contains(window_label)) return error(window_not_found(window_label));
      if (find_webview_locked(options.label) != nullptr) {
        return error(fmt::format("a webview labelled `{}` already exists", options.label));
      }
      // Only a browser page with both a url and an `allow` hook is asked. A refusal adds no
      // webview, though the operation is already recorded.
      if (options.context == WebContextKind::browser && !options.url.empty() &&
          options.browser.allow && !options.browser.allow(options.url)) {
        return error(fmt::format("navigation to {} refused", options.url));
      }
      add_webview_locked(std::string(window_label), options.label, options.url, options.context,
                         options.position, options.size);
      // back() is the webview just appended, as the lock is still held. The hooks are moved only
      // now because `allow` was needed above.
      webviews_.back().browser = std::move(options.browser);
      return {};
    });
  }

  Status close_webview(std::string_view label) override {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      BV_TRY(record("close_webview", label, ""));
      const auto before = webviews_.size();
      // page_gone() runs while the record is still in the list. The window stays open, even when
      // this was its last webview.
      std::erase_if(webviews_, [&](const Webview& w) {
        if (w.label == label) page_gone(w.id);
        return w.label == label;
      });
      // An unchanged size means nothing matched, which is how an unknown label is found out.
      if (webviews_.size() == before) return error(webview_not_found(label));
      return {};
    });
  }

  std::optional<WebviewInfo> find_webview(std::string_view label) override {
    auto found = call_on_main([&]() -> std::optional<WebviewInfo> {
      std::lock_guard lock(mutex_);
      const Webview* w = find_webview_locked(label);
      if (w == nullptr) return std::nullopt;
      return WebviewInfo{w->label, w->window_label, w->context, w->url, w->visible};
    });
    return found.has_value() ? std::move(*found) : std::nullopt;
  }

  // Stores the bounds as given, in logical units; the webview's bounds are not tied to the
  // window's size.
  Status set_webview_bounds(std::string_view label, LogicalPosition position,
                            LogicalSize size) override {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      BV_TRY(record("set_webview_bounds", label,
                    fmt::format("{},{} {}x{}", position.x, position.y, size.width, size.height)));
      Webview* w = find_webview_locked(label);
      if (w == nullptr) return error(webview_not_found(label));
      w->position = position;
      w->size = size;
      return {};
    });
  }

  Status set_webview_visible(std::string_view label, bool visible) override {
    return webview_change(label, "set_webview_visible", visible ? "true" : "false",
                          [visible](Webview& w) { w.visible = visible; });
  }

  Status load_url(std::string_view label, std::string_view url) override {
    const std::string target(url);
    // A browser page's `allow` hook is asked first, without the lock (it may call back).
    const BrowserPageHooks hooks = browser_hooks(label);
    // An unknown label yields empty hooks, so nothing refuses here and webview_change() reports
    // the missing webview.
    const bool refused = hooks.allow && !hooks.allow(target);
    BV_TRY(webview_change(label, "load_url", target, [&](Webview& w) {
      // Leaving here keeps the old url, yet the attempt is already recorded. An injected failure
      // is therefore reported ahead of the refusal.
      if (refused) return;
      w.url = target;
      // Only app pages are reported to the base class as loaded; for browser pages a test plays
      // the load with simulate_load().
      if (w.context == WebContextKind::app) page_loaded(w.id);
    }));
    if (refused) return error(fmt::format("navigation to {} refused", target));
    return {};
  }

  Status reload(std::string_view label) override {
    // The url stays the same; an app page is reported as loaded again, just as after load_url().
    return webview_change(label, "reload", "", [this](Webview& w) {
      if (w.context == WebContextKind::app) page_loaded(w.id);
    });
  }

  void remove_browser_data(std::function<void(Status)> done) override {
    Status outcome;
    {
      std::lock_guard lock(mutex_);
      // An injected failure is not returned to the caller, as there is no return value; it reaches
      // `done` as its status.
      outcome = record("remove_browser_data", "", "");
    }
    // Answered later, on the main loop, as the engine does.
    (void)post_to_main([done = std::move(done), outcome = std::move(outcome)] {
      if (done) done(outcome);
    });
  }

  Status evaluate_script(std::string_view webview_label, std::string script,
                         std::function<void(Result<std::string>)> done) override {
    return call_on_main([&]() -> Status {
      Result<std::string> result;
      {
        std::lock_guard lock(mutex_);
        // On an injected failure or an unknown webview the error is the return value and `done` is
        // not called.
        BV_TRY(record("evaluate_script", webview_label, script));
        if (find_webview_locked(webview_label) == nullptr) {
          return error(webview_not_found(webview_label));
        }
        result = script_result_;
      }
      // The page answers later, as a real one does.
      if (done) {
        // Posted instead of called, so `done` runs only when the loop gets to it, after this
        // function has returned the lock.
        queue()->post([done = std::move(done), result = std::move(result)] { done(result); });
      }
      return {};
    });
  }

  // ---- Events ----

  Status emit(std::string_view event, std::string payload_json) override {
    {
      // Recorded in a scope of its own, because app_pages() and deliver_to_page() take the same
      // lock when the base class delivers. An injected failure returns here, before any page gets
      // the event.
      std::lock_guard lock(mutex_);
      BV_TRY(record("emit", "", fmt::format("{} {}", event, payload_json)));
    }
    return DesktopBase::emit(event, std::move(payload_json));
  }

  Status emit_to(std::string_view target, std::string_view event,
                 std::string payload_json) override {
    {
      // The detail is the event's name, a space and the payload text; the target is stored as the
      // operation's label.
      std::lock_guard lock(mutex_);
      BV_TRY(record("emit_to", target, fmt::format("{} {}", event, payload_json)));
    }
    return DesktopBase::emit_to(target, event, std::move(payload_json));
  }

  // ---- Simulated pages ----

  bool simulate_window_event(WindowEvent event) override {
    // Runs without the lock, so listeners may call the desktop. For focus events the flag is
    // updated only afterwards, so a listener that looks at the window's state still sees the old
    // value.
    const bool refused = window_event(event);
    if (event.kind == WindowEventKind::close_requested && !refused) {
      // An unrefused close request destroys the window as a recorded operation. If that fails, for
      // instance through fail_call(), the window stays and no `destroyed` event is sent.
      if (destroy_window(event.label).has_value()) {
        window_event({.label = event.label, .kind = WindowEventKind::destroyed});
      }
    } else if (event.kind == WindowEventKind::focused || event.kind == WindowEventKind::unfocused) {
      std::lock_guard lock(mutex_);
      if (auto found = windows_.find(event.label); found != windows_.end()) {
        found->second.focused = event.kind == WindowEventKind::focused;
      }
    }
    return refused;
  }

  // Only reports the change. The window's record is not touched, so a test sets the matching state
  // itself beforehand.
  void simulate_window_change(std::string_view label, WindowChange change) override {
    window_changed(label, change);
  }

  // Plays a change made by the user: unlike minimize() it records no operation, and it ignores an
  // unknown label.
  void set_minimized(std::string_view label, bool minimized) override {
    std::lock_guard lock(mutex_);
    if (auto found = windows_.find(label); found != windows_.end()) {
      found->second.minimized = minimized;
    }
  }

  void simulate_title(std::string_view webview_label, std::string title) override {
    // The hooks are copied out under the lock and called without it, so a hook may call the
    // desktop or close this webview.
    const BrowserPageHooks hooks = browser_hooks(webview_label);
    if (hooks.on_title) hooks.on_title(title);
  }

  void simulate_load(std::string_view webview_label, PageLoad load, std::string url) override {
    {
      std::lock_guard lock(mutex_);
      // Stored before the hook runs, so a hook that looks the webview up finds the new url. The
      // `allow` hook is not asked here.
      if (Webview* w = find_webview_locked(webview_label)) w->url = url;
    }
    const BrowserPageHooks hooks = browser_hooks(webview_label);
    if (hooks.on_load) hooks.on_load(load, url);
  }

  bool simulate_navigation(std::string_view webview_label, std::string url) override {
    const BrowserPageHooks hooks = browser_hooks(webview_label);
    // A refused navigation keeps the old url. A page without an `allow` hook accepts any url.
    if (hooks.allow && !hooks.allow(url)) return false;
    std::lock_guard lock(mutex_);
    if (Webview* w = find_webview_locked(webview_label)) w->url = std::move(url);
    return true;
  }

  bool simulate_new_window(std::string_view webview_label, NewWindowRequest request) override {
    const BrowserPageHooks hooks = browser_hooks(webview_label);
    // A page with no handler for new windows opens none. Then `allow` must accept the url before
    // the handler is asked, and the handler must return a popup; failing any of these, the answer
    // is false and no window is made.
    if (!hooks.on_new_window) return false;
    if (hooks.allow && !hooks.allow(request.url)) return false;
    NewWindowAnswer answer = hooks.on_new_window(request);
    if (!answer.popup) return false;
    WindowOptions options = std::move(*answer.popup);
    options.url = request.url;
    // Cleared so that the webview takes the window's label, which is how it is found again below.
    // The url and the context are likewise set here, whatever the handler put in.
    options.webview_label.clear();
    options.context = WebContextKind::browser;
    // Copied before the options are moved into create_window().
    const std::string label = options.label;
    const Status built = create_window(std::move(options));
    if (!built.has_value()) {
      // Tells the handler that the popup it agreed to does not exist, for example because its
      // label is already taken.
      if (answer.on_failed) answer.on_failed(built.error());
      return false;
    }
    std::lock_guard lock(mutex_);
    // WindowOptions is passed without hooks, so they are attached once the webview exists. The
    // lock was released in between, hence the check that it is still there.
    if (Webview* w = find_webview_locked(label)) w->browser = std::move(answer.hooks);
    return true;
  }

  std::shared_ptr<const PageCall> page_invoke(std::string_view webview_label, std::string command,
                                              std::string body, std::string content_type) override {
    // Shared with the reply callback, so the result can arrive after this function returns. The
    // test keeps the pointer and drives the loop until `finished` is set.
    auto call = std::make_shared<PageCall>();
    const Status ran = call_on_main([&] {
      std::optional<detail::PageRef> caller;
      {
        std::lock_guard lock(mutex_);
        const Webview* w = find_webview_locked(webview_label);
        if (w != nullptr && w->context == WebContextKind::app) {
          // The caller's identity is copied so that the lock is released before the request is
          // dispatched; a command may use the desktop itself.
          caller = detail::PageRef{w->id, w->label, w->window_label};
        }
      }
      if (!caller) {
        // No IPC scheme outside app pages: the request never reaches the layer.
        call->finished = true;
        call->dropped = true;
        return;
      }
      auto reply = std::make_shared<detail::PendingReply>(
          queue(), [call](std::optional<detail::Response> response) {
            call->finished = true;
            // An empty response means the request ended without an answer, so status, content type
            // and body keep their defaults.
            if (!response) {
              call->dropped = true;
              return;
            }
            call->status = response->status;
            call->content_type = std::move(response->content_type);
            call->body = std::move(response->body);
          });
      dispatch_request(*caller, std::move(command), content_type,
                       std::vector<std::uint8_t>(body.begin(), body.end()), std::move(reply));
    });
    // The request could not be run at all. Marking it finished keeps a test that waits on
    // `finished` from waiting until its timeout.
    if (!ran.has_value()) {
      call->finished = true;
      call->dropped = true;
    }
    return call;
  }

  // Answers false for an unknown webview and for one that is not an app page, and then subscribes
  // nothing.
  bool page_listen(std::string_view webview_label, std::string_view event) override {
    const std::shared_ptr<EventSubscriptions> subscriptions = page_subscriptions(webview_label);
    if (subscriptions) subscriptions->listen(event);
    return subscriptions != nullptr;
  }

  bool page_unlisten(std::string_view webview_label, std::string_view event) override {
    const std::shared_ptr<EventSubscriptions> subscriptions = page_subscriptions(webview_label);
    if (subscriptions) subscriptions->unlisten(event);
    return subscriptions != nullptr;
  }

  // Kept by label apart from the webview, so events can still be read after the page has closed.
  // They are cleared when a new webview takes the label.
  std::vector<PageEvent> page_events(std::string_view webview_label) const override {
    std::lock_guard lock(mutex_);
    const auto it = page_events_.find(webview_label);
    return it == page_events_.end() ? std::vector<PageEvent>{} : it->second;
  }

  // Has the same lifetime as the events: kept past the page's closing and dropped when its label
  // is used again.
  std::vector<PageChannelMessage> page_channel_messages(
      std::string_view webview_label) const override {
    std::lock_guard lock(mutex_);
    const auto it = page_channels_.find(webview_label);
    return it == page_channels_.end() ? std::vector<PageChannelMessage>{} : it->second;
  }

 protected:
  std::filesystem::path browser_data_dir() const override { return browser_data_; }

  // Answers copies, so the list may be out of date by the time a message is delivered;
  // deliver_to_page() allows for that.
  std::vector<detail::PageRef> app_pages() override {
    std::lock_guard lock(mutex_);
    std::vector<detail::PageRef> pages;
    for (const Webview& w : webviews_) {
      if (w.context == WebContextKind::app) pages.push_back({w.id, w.label, w.window_label});
    }
    return pages;
  }

  void deliver_to_page(std::uint64_t webview_id, const detail::PageMessage& message) override {
    std::lock_guard lock(mutex_);
    // Matched by id and not by label, so a message meant for a closed page does not land in a
    // newer page with the same label.
    const auto it = std::find_if(webviews_.begin(), webviews_.end(),
                                 [&](const Webview& w) { return w.id == webview_id; });
    if (it == webviews_.end()) return;
    if (message.kind == detail::PageMessage::Kind::event) {
      // The text must be valid JSON with both keys, or this throws. The payload is written back in
      // compact form with sorted keys, so {"b": 1, "a": 2} is stored as {"a":2,"b":1}; tests
      // should compare against that form.
      const auto parsed = nlohmann::json::parse(message.event_text);
      page_events_[it->label].push_back(
          {parsed.at("event").get<std::string>(), parsed.at("payload").dump()});
    } else {
      page_channels_[it->label].push_back(
          {message.channel, message.index, message.data_kind, message.data});
    }
  }

 private:
  // add_webview_locked() fills the first seven fields by position, so their order must match it;
  // `visible` and `browser` start from their defaults.
  struct Webview {
    std::uint64_t id = 0;
    std::string label;
    std::string window_label;
    WebContextKind context = WebContextKind::app;
    std::string url;
    LogicalPosition position;
    LogicalSize size;
    bool visible = true;
    BrowserPageHooks browser;
  };

  // The subscriptions a call of the app page in that webview would carry.
  std::shared_ptr<EventSubscriptions> page_subscriptions(std::string_view webview_label) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      const Webview* w = find_webview_locked(webview_label);
      if (w == nullptr || w->context != WebContextKind::app) return nullptr;
      // Only the id leaves the locked scope, so subscriptions_of() runs without the lock and no
      // pointer into `webviews_` is kept.
      id = w->id;
    }
    return subscriptions_of(id);
  }

  // Answers a copy, empty for an unknown label, so callers can run the hooks unlocked and even
  // after the webview has gone.
  BrowserPageHooks browser_hooks(std::string_view label) {
    std::lock_guard lock(mutex_);
    const Webview* w = find_webview_locked(label);
    return w == nullptr ? BrowserPageHooks{} : w->browser;
  }

  // The common path for changing a webview: record, look up, then change. `change` runs with
  // `mutex_` held, so it must not call anything that takes the lock.
  template <class F>
  Status webview_change(std::string_view label, std::string_view kind, std::string detail,
                        F change) {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      BV_TRY(record(std::string(kind), label, std::move(detail)));
      Webview* w = find_webview_locked(label);
      if (w == nullptr) return error(webview_not_found(label));
      change(*w);
      return {};
    });
  }

  // Records one operation and decides whether it fails. Holds mutex_.
  Status record(std::string kind, std::string_view label, std::string detail) {
    // Numbers start at 1 and follow the size of the log. With a failure set at 3, `once` fails
    // only the third operation, while `from_then_on` fails the third and all after it.
    const std::size_t number = operations_.size() + 1;
    const bool fail =
        fail_at_ != 0 &&
        (number == fail_at_ || (fail_mode_ == FailMode::from_then_on && number > fail_at_));
    // Failed operations are logged too, with their flag set, so they take up a number like the
    // others.
    operations_.push_back({std::move(kind), std::string(label), std::move(detail), fail});
    if (fail) return error(std::string(failure_text));
    return {};
  }

  // The pointer leads into a vector, so it holds only while the lock is kept and no webview is
  // added or removed.
  Webview* find_webview_locked(std::string_view label) {
    const auto it = std::find_if(webviews_.begin(), webviews_.end(),
                                 [&](const Webview& w) { return w.label == label; });
    return it == webviews_.end() ? nullptr : &*it;
  }

  // Does not check for duplicates; callers make sure first that the label is free and the window
  // exists.
  void add_webview_locked(std::string window_label, std::string label, std::string url,
                          WebContextKind context, LogicalPosition position, LogicalSize size) {
    // A new page starts with empty inboxes, even if an earlier page had the same label. This has
    // to come before the label is moved into the record below.
    page_events_.erase(label);
    page_channels_.erase(label);
    webviews_.push_back({next_webview_id(), std::move(label), std::move(window_label), context,
                         std::move(url), position, size});
  }

  double display_scale() {
    std::lock_guard lock(mutex_);
    return display_.scale_factor;
  }

  // The common path for reading a window. The result type is whatever `read` returns, worked out
  // from a call with a dummy title height, so one helper serves positions, sizes and the scale.
  template <class F>
  auto window_query(std::string_view label, std::string_view kind, F read)
      -> Result<decltype(read(std::declval<const FakeWindow&>(), 0))> {
    using T = decltype(read(std::declval<const FakeWindow&>(), 0));
    return call_on_main([&]() -> Result<T> {
      std::lock_guard lock(mutex_);
      BV_TRY(record(std::string(kind), label, ""));
      const auto it = windows_.find(label);
      if (it == windows_.end()) return error(window_not_found(label));
      // The title bar height is logical: 30 at a scale of 1.5 gives 45 physical pixels. A window
      // without decorations has none.
      const std::int32_t title =
          it->second.options.decorations
              ? round_to_int(display_.title_bar_height * display_.scale_factor)
              : 0;
      return read(it->second, title);
    });
  }

  // The counterpart of webview_change() for windows, which also passes the display's scale to
  // `change`. The lock is held during the change here as well.
  template <class F>
  Status window_change(std::string_view label, std::string_view kind, std::string detail,
                       F change) {
    return call_on_main([&]() -> Status {
      std::lock_guard lock(mutex_);
      BV_TRY(record(std::string(kind), label, std::move(detail)));
      const auto it = windows_.find(label);
      if (it == windows_.end()) return error(window_not_found(label));
      change(it->second, display_.scale_factor);
      return {};
    });
  }

  const std::filesystem::path browser_data_;
  mutable std::mutex mutex_;  // guards every member below
  FakeOptions display_;
  // Its size is the counter behind fail_call(), so removing entries would shift which operation
  // fails.
  std::vector<Operation> operations_;
  std::size_t fail_at_ = 0;  // 0: nothing fails
  FailMode fail_mode_ = FailMode::once;
  // The transparent comparator allows lookups by string_view without building a string.
  std::map<std::string, FakeWindow, std::less<>> windows_;
  // Keeps the order of creation, which the map loses by sorting on the label.
  std::vector<std::string> window_order_;
  std::vector<WindowOptions> created_;
  std::vector<Webview> webviews_;  // in creation order
  // JSON text: scripts answer null until a test sets something else.
  Result<std::string> script_result_{"null"};
  std::map<std::string, std::vector<PageEvent>, std::less<>> page_events_;
  std::map<std::string, std::vector<PageChannelMessage>, std::less<>> page_channels_;
};

}  // namespace

std::unique_ptr<FakeDesktop> create(FakeOptions fake_options, Options options) {
  // The fake serves no pages, so the asset source and the app's data folder go
  // unused; the browser's is removed once the fake can no longer take the request
  // itself (Desktop::browser_data_remover).
  return std::make_unique<FakeDesktopImpl>(std::move(fake_options),
                                           std::move(options.browser_data_dir));
}

}  // namespace platform::desktop::fake
