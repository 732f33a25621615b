// Keyboard movement of the assist bar ("main"): while a movement shortcut is held
// the bar moves 12 physical pixels in its direction every 16 ms, the first step
// at once, for at most 5000 ms per hold. One move task per direction runs on the
// async runtime; MoveWindowState (a shared state) maps each direction to the stop
// flag of its running task. Directions are "up", "down", "left" and "right"; any
// other text starts a task whose every step logs "Invalid direction: {}".
//
// States of a direction: idle (no entry) -> moving (start_move_window: entry and
// task) -> idle (the task ends on its flag or after 5000 ms and removes its own
// entry, never a newer task's). stop_move_window and stop_all_move_windows set
// the flags; a task notices at its next tick.
//
// Threads: start/stop from any thread (the shortcut handler and window events run
// on the main thread). The table's mutex is held only to look up, insert or
// remove; steps read and set the window's position through the desktop layer.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace shortcuts::movement {

inline constexpr std::int32_t step_pixels = 12;
inline constexpr std::chrono::milliseconds tick{16};
inline constexpr std::chrono::milliseconds longest_run{5000};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

class MoveWindowState {
 public:
  // Adds `direction` with a new flag unless it is there; answers the new flag,
  // or null when a task already runs for it.
  StopFlag begin(std::string_view direction);
  // Removes the entry when it still holds `flag` (an ending task's own entry).
  void finish(std::string_view direction, const StopFlag& flag);
  // Removes the entry and sets its flag.
  void stop(std::string_view direction);
  void stop_all();
  bool is_moving(std::string_view direction) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, StopFlag, std::less<>> flags_;  // guarded by mutex_
};

// One step of the window "main" in `direction`; failures are logged.
void handle_move_window(platform::desktop::Desktop& desktop, std::string_view direction);

// The loop of one move task, apart from its waits: step() answers whether the
// task goes on, after taking one step when it does.
class MoveRun {
 public:
  MoveRun(std::string direction, StopFlag flag, const core::clock::Clock& clock);
  bool step(platform::desktop::Desktop& desktop);
  // "stop_flag" or "max_duration".
  std::string_view end_reason() const { return end_reason_; }
  std::chrono::milliseconds ran() const;

 private:
  std::string direction_;
  StopFlag flag_;
  const core::clock::Clock& clock_;
  core::clock::MonoTime started_;
  std::string_view end_reason_ = "stop_flag";
};

struct MoveOptions {
  const core::clock::Clock* clock = &core::clock::system_clock();
};

// Starts a move task for `direction` unless one runs. The task keeps `desktop`
// and `state` alive until it ends.
void start_move_window(std::shared_ptr<platform::desktop::Desktop> desktop,
                       std::shared_ptr<MoveWindowState> state, std::string direction,
                       MoveOptions options = {});
void stop_move_window(MoveWindowState& state, std::string_view direction);
void stop_all_move_windows(MoveWindowState& state);

}  // namespace shortcuts::movement
