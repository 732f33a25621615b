// Click-through of the assist bar. The bar ("main") is a transparent overlay whose
// controls cover only part of it; its page publishes those controls as hit shapes
// (window/hit_shapes.h). While the cursor is over a shape the window takes
// clicks; elsewhere it ignores cursor events (an empty input shape on X11), so
// clicks reach the windows below. A watch thread, "assist-click-through-watch",
// polls: every tick posts one evaluation to the main loop (never a second while
// one is outstanding), then sleeps 16 ms while the visible bar has the cursor
// within 320 points of a shape, 80 ms while it is farther, 150 ms while the bar
// is hidden. Pages learn of each switch through "assist-bar-pointer-entered"
// (now taking clicks) and "assist-bar-pointer-left" (now passing them through),
// emitted only when the state changes.
//
// Each evaluation reads the cursor and the window's position; the primary
// monitor's scale, whose reading costs display-server round trips, is read by
// every on-demand evaluation and by watch ones at most once a second.
//
// Deciding, per evaluation: the cursor inside a shape (or no shapes at all) makes
// the bar interactive at once. Outside, a watch evaluation waits for a second
// consecutive outside reading, an on-demand one (a new publication, the sync
// command, showing the window) switches at once; neither switches while the
// pointer hold (window/pointer_hold.h) lasts. The watch re-applies the current
// state every 500 ms without emitting anything, and a hidden bar forgets what was
// applied, so the first evaluation after it shows applies afresh.
//
// Threads. Evaluations and applies run on the main thread only, as posted tasks;
// the watch thread and the commands only post and touch atomics. The shapes are
// shared under one mutex. Failures of a window query, a post or the thread's
// start are dropped silently: the next tick tries again.
//
// The process has one ClickThrough (process()), never destroyed, which the free
// functions and the commands use; tests make their own with injected seams.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "window/hit_shapes.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::click_through {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view watch_thread_name = "assist-click-through-watch";
inline constexpr std::string_view pointer_entered_event = "assist-bar-pointer-entered";
inline constexpr std::string_view pointer_left_event = "assist-bar-pointer-left";

// The cursor is near the bar within this distance of the closest shape (points).
inline constexpr double near_radius = 320.0;
// The watch's pauses: near the visible bar, far from it, and while it is hidden.
inline constexpr std::chrono::milliseconds near_poll{16};
inline constexpr std::chrono::milliseconds far_poll{80};
inline constexpr std::chrono::milliseconds hidden_poll{150};
// A watch evaluation this long after the last apply applies the state again.
inline constexpr std::uint64_t reapply_after_ms = 500;
// Watch evaluations reuse the primary monitor's scale read within this long;
// on-demand ones read it afresh.
inline constexpr std::uint64_t monitor_scale_reuse_ms = 1000;

// What was last applied to the window.
enum class Applied : std::uint8_t { unset = 0, interactive = 1, click_through = 2 };

enum class Evaluation { on_demand, watch };

struct Seams {
  // Milliseconds on a monotonic clock; the pointer hold's clock by default.
  std::function<std::uint64_t()> now_ms;
  // The pointer hold's deadline on that clock (0: none); set_main_pointer_hold's
  // by default.
  std::function<std::uint64_t()> hold_until_ms;
  // Starts a detached thread with that name; answers why not.
  std::function<Status(std::string name, std::function<void()> body)> spawn;
  // The watch thread's pause between ticks.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The flags as the last evaluation left them, for tests and diagnostics.
struct Snapshot {
  bool watch_started = false;
  bool eval_pending = false;
  bool visible = false;
  bool near = true;
  Applied applied = Applied::unset;
  std::uint32_t outside_streak = 0;
  std::uint64_t last_apply_ms = 0;
  std::size_t shape_count = 0;
};

class ClickThrough {
 public:
  // Empty seams take the defaults named in Seams.
  explicit ClickThrough(Seams seams = {});
  ~ClickThrough();
  ClickThrough(const ClickThrough&) = delete;
  ClickThrough& operator=(const ClickThrough&) = delete;

  // Any thread. Replaces the shapes with the published ones that hit_shapes
  // accepts, then starts the watch and requests an evaluation.
  void set_shapes(const DesktopPtr& desktop, std::span<const hit_shapes::Shape> published);
  // Any thread. Starts the watch thread the first time (again after a failed
  // start); the thread keeps `desktop` and ticks until the process ends.
  void start_watch(const DesktopPtr& desktop);
  // Any thread. Posts an on-demand evaluation; a failed post is dropped.
  void request_evaluate(platform::desktop::Desktop& desktop);
  // One pass of the watch thread: posts a watch evaluation unless one is still
  // outstanding, and answers how long to sleep before the next pass.
  std::chrono::milliseconds watch_tick(platform::desktop::Desktop& desktop);
  // Main thread only. One evaluation (see the header comment).
  void evaluate_on_main(platform::desktop::Desktop& desktop, Evaluation kind);
  // Forgets the applied state, so the next evaluation applies afresh (for code
  // that switched the window's cursor events itself).
  void reset_applied();

  Snapshot snapshot() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's one, made with default seams on first use and never destroyed
// (the watch thread keeps using it until the process ends).
ClickThrough& process();
// Makes process() with these seams instead; answers false, changing nothing,
// once it exists.
bool configure_process(Seams seams);

// The process's click-through, as the rest of the application calls it.
void set_shapes(const DesktopPtr& desktop, std::span<const hit_shapes::Shape> published);
void start_watch(const DesktopPtr& desktop);
void request_evaluate(platform::desktop::Desktop& desktop);
void reset_applied();

// ---- Commands (synchronous, main thread; both answer null) ------------------------

// set_main_hit_shapes: publishes the shapes; `scale` is required and not used.
void set_main_hit_shapes(DesktopPtr desktop, std::vector<hit_shapes::Shape> shapes, double scale);
// sync_main_click_through: requests an on-demand evaluation.
void sync_main_click_through(DesktopPtr desktop);

}  // namespace window::click_through
