#include "window/click_through.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/thread_checker.h"
#include "core/thread_name.h"
#include "platform/desktop/desktop.h"
#include "window/pointer_hold.h"

namespace window::click_through {

namespace pd = platform::desktop;

namespace {

Status spawn_detached(std::string name, std::function<void()> body) {
  try {
    core::thread_name::spawn(std::move(name), std::move(body)).detach();
  } catch (const std::system_error& e) {
    return error(e.what());
  }
  return {};
}

}  // namespace

struct ClickThrough::Impl {
  explicit Impl(Seams s) : seams(std::move(s)) {
    // Made on whatever thread first uses click-through; the first evaluation
    // names the main thread.
    main_thread.detach();
    if (!seams.now_ms) seams.now_ms = pointer_hold::pointer_clock_ms;
    if (!seams.hold_until_ms) seams.hold_until_ms = pointer_hold::pointer_hold_until_ms;
    if (!seams.spawn) seams.spawn = spawn_detached;
    if (!seams.sleep)
      seams.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  }

  Seams seams;
  // Evaluations and applies run on the main thread only (checked in debug builds).
  [[no_unique_address]] core::ThreadChecker main_thread;

  // Every flag is read and written by the watch thread, the commands and the main
  // thread, each access on its own (sequentially consistent atomics).
  std::atomic<bool> watch_started{false};  // the watch thread was started
  std::atomic<bool> eval_pending{false};   // a watch evaluation was posted, not run yet
  std::atomic<bool> visible{false};        // the bar was visible at the last evaluation
  std::atomic<bool> near{true};            // the cursor was near a shape then
  std::atomic<std::uint8_t> applied{static_cast<std::uint8_t>(Applied::unset)};
  std::atomic<std::uint32_t> outside_streak{0};  // evaluations in a row outside every shape
  std::atomic<std::uint64_t> last_apply_ms{0};   // now_ms() of the last successful apply

  mutable std::mutex shapes_mutex;
  std::vector<hit_shapes::Shape> shapes;  // guarded by shapes_mutex; in published order

  // Main thread. The primary monitor's scale as last read, and when: reading the
  // monitors costs the display server round trips (their work areas), so watch
  // evaluations, which come up to 60 times a second, reuse it for a while.
  std::optional<double> monitor_scale;
  std::uint64_t monitor_scale_read_ms = 0;

  // Main thread. Switches the window's cursor events and tells the pages when the
  // state changed.
  void apply(pd::Desktop& desktop, bool ignore) {
    if (!desktop.set_ignore_cursor_events(main_label, ignore).has_value()) return;
    const Applied now_applied = ignore ? Applied::click_through : Applied::interactive;
    const auto before =
        static_cast<Applied>(applied.exchange(static_cast<std::uint8_t>(now_applied)));
    last_apply_ms = seams.now_ms();
    if (before != now_applied) {
      (void)desktop.emit(ignore ? pointer_left_event : pointer_entered_event, "null");
    }
  }
};

namespace {

// The primary monitor's scale; 1 when the monitors or their scale cannot be had.
double primary_scale(pd::Desktop& desktop) {
  const Result<std::vector<pd::Monitor>> monitors = desktop.monitors();
  if (!monitors.has_value()) return 1.0;
  for (const pd::Monitor& monitor : *monitors) {
    if (monitor.is_primary) return monitor.scale_factor;
  }
  return 1.0;
}

}  // namespace

ClickThrough::ClickThrough(Seams seams) : impl_(std::make_unique<Impl>(std::move(seams))) {}

ClickThrough::~ClickThrough() = default;

void ClickThrough::set_shapes(const DesktopPtr& desktop,
                              std::span<const hit_shapes::Shape> published) {
  std::vector<hit_shapes::Shape> stored = hit_shapes::accept_all(published);
  {
    const std::lock_guard lock(impl_->shapes_mutex);
    impl_->shapes = std::move(stored);
  }
  start_watch(desktop);
  request_evaluate(*desktop);
}

void ClickThrough::start_watch(const DesktopPtr& desktop) {
  if (impl_->watch_started.exchange(true)) return;
  Status started = impl_->seams.spawn(std::string(watch_thread_name), [this, desktop] {
    for (;;) impl_->seams.sleep(watch_tick(*desktop));
  });
  if (!started.has_value()) impl_->watch_started = false;
}

void ClickThrough::request_evaluate(pd::Desktop& desktop) {
  pd::Desktop* target = &desktop;
  // The task runs on that desktop's own loop, so the desktop outlives it.
  (void)desktop.post_to_main([this, target] { evaluate_on_main(*target, Evaluation::on_demand); });
}

std::chrono::milliseconds ClickThrough::watch_tick(pd::Desktop& desktop) {
  Impl& s = *impl_;
  if (!s.eval_pending.exchange(true)) {
    pd::Desktop* target = &desktop;
    const bool posted = desktop.post_to_main([this, target] {
      evaluate_on_main(*target, Evaluation::watch);
      impl_->eval_pending = false;
    });
    if (!posted) s.eval_pending = false;
  }
  if (!s.visible) return hidden_poll;
  return s.near ? near_poll : far_poll;
}

void ClickThrough::evaluate_on_main(pd::Desktop& desktop, Evaluation kind) {
  Impl& s = *impl_;
  BV_CHECK_THREAD(s.main_thread);
  const std::optional<pd::WindowInfo> window = desktop.find_window(main_label);
  if (!window) {
    s.visible = false;
    return;
  }
  if (!window->visible) {
    s.visible = false;
    s.applied = static_cast<std::uint8_t>(Applied::unset);
    return;
  }
  s.visible = true;

  const Result<pd::PhysicalPosition> cursor = desktop.cursor_position();
  if (!cursor.has_value()) return;
  const std::uint64_t read_at = s.seams.now_ms();
  if (!s.monitor_scale || kind == Evaluation::on_demand ||
      read_at - s.monitor_scale_read_ms >= monitor_scale_reuse_ms) {
    s.monitor_scale = primary_scale(desktop);
    s.monitor_scale_read_ms = read_at;
  }
  const double monitor_scale = *s.monitor_scale;
  const Result<pd::PhysicalPosition> inner = desktop.inner_position(main_label);
  if (!inner.has_value()) return;
  const Result<double> window_scale = desktop.scale_factor(main_label);
  if (!window_scale.has_value()) return;
  if (!(monitor_scale > 0) || !(*window_scale > 0)) return;
  // The cursor in the window's logical coordinates.
  const hit_shapes::Point point{cursor->x / monitor_scale - inner->x / *window_scale,
                                cursor->y / monitor_scale - inner->y / *window_scale};

  bool inside = true;
  bool near = true;
  {
    const std::lock_guard lock(s.shapes_mutex);
    if (!s.shapes.empty()) {
      inside = hit_shapes::any_contains(s.shapes, point);
      near = hit_shapes::nearest_distance(s.shapes, point) <= near_radius;
    }
  }
  s.near = near;

  // A single watch reading outside may be the cursor crossing a gap between
  // controls: the bar keeps taking clicks until a second one agrees.
  bool deferred = false;
  if (inside) {
    s.outside_streak = 0;
  } else {
    const std::uint32_t streak = s.outside_streak.fetch_add(1) + 1;
    deferred = streak == 1 && kind == Evaluation::watch;
  }

  const std::uint64_t now = s.seams.now_ms();
  auto state = static_cast<Applied>(s.applied.load());
  // The watch re-applies now and then, in case something else changed the window.
  if (kind == Evaluation::watch && now - s.last_apply_ms.load() >= reapply_after_ms) {
    state = Applied::unset;
  }

  if (inside) {
    if (state != Applied::interactive) s.apply(desktop, false);
    return;
  }
  if (state == Applied::click_through || deferred) return;
  if (now < s.seams.hold_until_ms()) return;
  s.apply(desktop, true);
}

void ClickThrough::reset_applied() { impl_->applied = static_cast<std::uint8_t>(Applied::unset); }

Snapshot ClickThrough::snapshot() const {
  const Impl& s = *impl_;
  Snapshot out;
  out.watch_started = s.watch_started;
  out.eval_pending = s.eval_pending;
  out.visible = s.visible;
  out.near = s.near;
  out.applied = static_cast<Applied>(s.applied.load());
  out.outside_streak = s.outside_streak;
  out.last_apply_ms = s.last_apply_ms;
  {
    const std::lock_guard lock(s.shapes_mutex);
    out.shape_count = s.shapes.size();
  }
  return out;
}

namespace {

struct ProcessSlot {
  std::mutex mutex;
  ClickThrough* instance = nullptr;  // guarded by mutex; never destroyed once made
};

ProcessSlot& process_slot() {
  static auto* const slot = new ProcessSlot;
  return *slot;
}

}  // namespace

ClickThrough& process() {
  ProcessSlot& slot = process_slot();
  const std::lock_guard lock(slot.mutex);
  if (slot.instance == nullptr) slot.instance = new ClickThrough();
  return *slot.instance;
}

bool configure_process(Seams seams) {
  ProcessSlot& slot = process_slot();
  const std::lock_guard lock(slot.mutex);
  if (slot.instance != nullptr) return false;
  slot.instance = new ClickThrough(std::move(seams));
  return true;
}

void set_shapes(const DesktopPtr& desktop, std::span<const hit_shapes::Shape> published) {
  process().set_shapes(desktop, published);
}

void start_watch(const DesktopPtr& desktop) { process().start_watch(desktop); }

void request_evaluate(pd::Desktop& desktop) { process().request_evaluate(desktop); }

void reset_applied() { process().reset_applied(); }

void set_main_hit_shapes(DesktopPtr desktop, std::vector<hit_shapes::Shape> shapes,
                         double /*scale*/) {
  set_shapes(desktop, shapes);
}

void sync_main_click_through(DesktopPtr desktop) { request_evaluate(*desktop); }

}  // namespace window::click_through
