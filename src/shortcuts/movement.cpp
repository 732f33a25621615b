#include "shortcuts/movement.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

#include "core/runtime.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace shortcuts::movement {
namespace {

namespace pd = platform::desktop;

std::optional<pd::PhysicalPosition> moved(pd::PhysicalPosition at, std::string_view direction) {
  if (direction == "up") return pd::PhysicalPosition{at.x, at.y - step_pixels};
  if (direction == "down") return pd::PhysicalPosition{at.x, at.y + step_pixels};
  if (direction == "left") return pd::PhysicalPosition{at.x - step_pixels, at.y};
  if (direction == "right") return pd::PhysicalPosition{at.x + step_pixels, at.y};
  return std::nullopt;
}

boost::asio::awaitable<void> move_task(std::shared_ptr<pd::Desktop> desktop,
                                       std::shared_ptr<MoveWindowState> state,
                                       std::string direction, StopFlag flag,
                                       const core::clock::Clock* clock) {
  MoveRun run(direction, flag, *clock);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (run.step(*desktop)) {
    timer.expires_after(tick);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  logging::write("[move_window] {} task ended (reason: {}, ran {}ms)", direction, run.end_reason(),
                 run.ran().count());
  state->finish(direction, flag);
}

}  // namespace

StopFlag MoveWindowState::begin(std::string_view direction) {
  const std::lock_guard lock(mutex_);
  if (flags_.contains(direction)) return nullptr;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  flags_.emplace(std::string(direction), flag);
  return flag;
}

void MoveWindowState::finish(std::string_view direction, const StopFlag& flag) {
  const std::lock_guard lock(mutex_);
  const auto it = flags_.find(direction);
  if (it != flags_.end() && it->second == flag) flags_.erase(it);
}

void MoveWindowState::stop(std::string_view direction) {
  const std::lock_guard lock(mutex_);
  const auto it = flags_.find(direction);
  if (it == flags_.end()) return;
  it->second->store(true);
  flags_.erase(it);
}

void MoveWindowState::stop_all() {
  const std::lock_guard lock(mutex_);
  for (auto& [direction, flag] : flags_) flag->store(true);
  flags_.clear();
}

bool MoveWindowState::is_moving(std::string_view direction) const {
  const std::lock_guard lock(mutex_);
  return flags_.contains(direction);
}

void handle_move_window(pd::Desktop& desktop, std::string_view direction) {
  if (!desktop.find_window("main").has_value()) {
    logging::write("Main window not found");
    return;
  }
  const Result<pd::PhysicalPosition> at = desktop.outer_position("main");
  if (!at.has_value()) {
    logging::write("Failed to get window position: {}", at.error());
    return;
  }
  const std::optional<pd::PhysicalPosition> next = moved(*at, direction);
  if (!next.has_value()) {
    logging::write("Invalid direction: {}", direction);
    return;
  }
  if (Status done = desktop.set_position("main", *next); !done.has_value()) {
    logging::write("Failed to set window position: {}", done.error());
  }
}

MoveRun::MoveRun(std::string direction, StopFlag flag, const core::clock::Clock& clock)
    : direction_(std::move(direction)),
      flag_(std::move(flag)),
      clock_(clock),
      started_(clock.monotonic_now()) {}

bool MoveRun::step(pd::Desktop& desktop) {
  if (flag_->load()) return false;
  if (clock_.monotonic_now() - started_ > longest_run) {
    end_reason_ = "max_duration";
    return false;
  }
  handle_move_window(desktop, direction_);
  return true;
}

std::chrono::milliseconds MoveRun::ran() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonic_now() - started_);
}

void start_move_window(std::shared_ptr<pd::Desktop> desktop, std::shared_ptr<MoveWindowState> state,
                       std::string direction, MoveOptions options) {
  StopFlag flag = state->begin(direction);
  if (!flag) return;
  (void)core::async::runtime().spawn(move_task(
      std::move(desktop), std::move(state), std::move(direction), std::move(flag), options.clock));
}

void stop_move_window(MoveWindowState& state, std::string_view direction) { state.stop(direction); }

void stop_all_move_windows(MoveWindowState& state) { state.stop_all(); }

}  // namespace shortcuts::movement
