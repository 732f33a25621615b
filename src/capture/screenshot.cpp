#include "capture/screenshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>
#include <utility>

#include "capture/image.h"
#include "core/async_deadline.h"
#include "core/blocking_pool.h"
#include "core/encoding.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/assist_detectability.h"

namespace capture::screenshot {
namespace {

namespace pd = platform::desktop;
using platform::screen::MonitorArea;

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// Gives the assist windows the protection the switch asks for now.
void restore_detectability(pd::Desktop& desktop) {
  if (Status restored = window::assist_detectability::apply(
          desktop, window::assist_detectability::is_detectable());
      !restored.has_value()) {
    logging::write("[capture] Failed to restore detectability after capture: {}", restored.error());
  }
}

Frame frame_of(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  w = std::min(w, int32_max);
  h = std::min(h, int32_max);
  return {x, y, std::min(x + w, int32_max), std::min(y + h, int32_max)};
}

}  // namespace

std::optional<std::size_t> choose_target_monitor(const std::vector<MonitorArea>& monitors,
                                                 const Frame& frame) {
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorArea& m = monitors[i];
    const std::int64_t right = std::int64_t{m.x} + m.width;
    const std::int64_t bottom = std::int64_t{m.y} + m.height;
    const std::int64_t w = std::max<std::int64_t>(
        0, std::min(frame.right, right) - std::max(frame.left, std::int64_t{m.x}));
    const std::int64_t h = std::max<std::int64_t>(
        0, std::min(frame.bottom, bottom) - std::max(frame.top, std::int64_t{m.y}));
    if (w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  if (best.has_value()) return best;
  const std::int64_t cx = frame.left + (frame.right - frame.left) / 2;
  const std::int64_t cy = frame.top + (frame.bottom - frame.top) / 2;
  std::optional<std::int64_t> best_distance;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorArea& m = monitors[i];
    const std::int64_t dx = (std::int64_t{m.x} + m.width / 2) - cx;
    const std::int64_t dy = (std::int64_t{m.y} + m.height / 2) - cy;
    const std::int64_t distance = dx * dx + dy * dy;
    if (!best_distance.has_value() || distance < *best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

Frame window_frame(pd::Desktop& desktop, std::string_view label) {
  const Result<pd::PhysicalPosition> at = desktop.outer_position(label);
  const Result<pd::PhysicalSize> size = desktop.outer_size(label);
  if (at.has_value() && size.has_value()) {
    return frame_of(at->x, at->y, size->width, size->height);
  }
  const Result<std::vector<pd::Monitor>> monitors = desktop.monitors();
  if (monitors.has_value()) {
    for (const pd::Monitor& m : *monitors) {
      if (!m.is_primary) continue;
      return frame_of(m.bounds.position.x, m.bounds.position.y, m.bounds.size.width,
                      m.bounds.size.height);
    }
  }
  return {};
}

Result<std::string> capture_job(platform::screen::ScreenSource& source, const Frame& frame) {
  Result<std::vector<MonitorArea>> monitors = source.monitors();
  if (!monitors.has_value())
    return error(fmt::format("Failed to get monitors: {}", monitors.error()));
  if (monitors->empty()) return error("No monitors found");
  const std::optional<std::size_t> target = choose_target_monitor(*monitors, frame);
  if (!target.has_value()) return error("Failed to determine target monitor");
  // The monitor's pixels are lent only for the shrink and colour conversion;
  // the encoding runs after they are given back.
  Result<image::WebpDraft> draft = error("no pixels");
  const Status captured =
      source.capture_into((*monitors)[*target], [&draft](const image::PixelView& pixels) {
        draft = image::draft_webp(pixels, longest_side);
      });
  if (!captured.has_value())
    return error(fmt::format("Failed to capture image: {}", captured.error()));
  if (!draft.has_value()) return error(fmt::format("Failed to capture image: {}", draft.error()));
  Result<std::vector<std::uint8_t>> webp = image::encode_draft(std::move(*draft), webp_quality);
  if (!webp.has_value()) return error(fmt::format("Failed to capture image: {}", webp.error()));
  return core::encoding::base64_encode(*webp);
}

Result<HideScope::Entered> HideScope::enter(
    pd::Desktop& desktop, std::shared_ptr<platform::screen::ScreenSource> source) {
  const std::lock_guard lock(mutex_);
  if (depth_ == 0) {
    protected_ = false;
    hidden_ = false;
    if (window::assist_detectability::get(desktop, env_)) {
      BV_TRY(window::assist_detectability::apply(desktop, false));
      protected_ = true;
    }
    Result<area::Concealed> concealed = area::conceal_protected(desktop, *source);
    if (!concealed.has_value()) {
      if (protected_) restore_detectability(desktop);
      protected_ = false;
      return error(std::move(concealed).error());
    }
    hidden_ = concealed->showing;
    concealed_ = std::move(concealed->windows);
    if (!concealed_.empty()) source_ = std::move(source);
  }
  ++depth_;
  return Entered{hidden_};
}

void HideScope::leave(pd::Desktop& desktop) {
  const std::lock_guard lock(mutex_);
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  if (source_ != nullptr) source_->reveal(concealed_);
  concealed_.clear();
  source_.reset();
  hidden_ = false;
  if (protected_) restore_detectability(desktop);
  protected_ = false;
}

int HideScope::depth() const {
  const std::lock_guard lock(mutex_);
  return depth_;
}

HideScope& process_hide_scope() {
  static HideScope* const scope = new HideScope();
  return *scope;
}

boost::asio::awaitable<Result<std::string>> capture_to_base64(
    std::shared_ptr<pd::Desktop> desktop, ipc::CallingWindow caller,
    std::shared_ptr<area::CaptureState> state) {
  if (Status access = area::ensure_screen_recording_access(*state); !access.has_value()) {
    co_return error(std::move(access).error());
  }
  const std::shared_ptr<platform::screen::ScreenSource> source = *state->source();
  const Frame frame = window_frame(*desktop, caller.window_label);

  HideScope& scope = process_hide_scope();
  const Result<HideScope::Entered> entered = scope.enter(*desktop, source);
  if (!entered.has_value()) co_return error(entered.error());
  if (entered->hidden) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, area::repaint_pause);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  auto job = [source, frame] { return capture_job(*source, frame); };
  // Named first: see the compiler hazard in core/runtime.h.
  auto blocking = core::async::run_blocking(std::move(job), "Task panicked: ");
  auto timed = co_await core::async::with_deadline(std::move(blocking), capture_limit);
  Result<std::string> outcome = error(std::string(timed_out_text));
  if (timed.has_value()) {
    outcome = std::move(*timed);
  } else {
    logging::write("[capture] screenshot timed out after {} ms; sent without it",
                   capture_limit.count());
  }
  scope.leave(*desktop);
  co_return outcome;
}

}  // namespace capture::screenshot
