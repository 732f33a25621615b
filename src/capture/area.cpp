#include "capture/area.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/encoding.h"
#include "core/json.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace capture::area {
namespace {

namespace pd = platform::desktop;
using platform::screen::MonitorArea;

boost::asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

void destroy_overlays(pd::Desktop& desktop) {
  for (const std::string& label : desktop.window_labels()) {
    if (label.starts_with(overlay_prefix)) (void)desktop.destroy_window(label);
  }
}

// The capture facility's monitors and the window system's layout (blocking).
struct Monitors {
  std::vector<MonitorArea> areas;
  std::vector<pd::Monitor> layout;
};

Result<Monitors> list_monitors(const std::shared_ptr<platform::screen::ScreenSource>& source,
                               pd::Desktop& desktop) {
  Result<std::vector<MonitorArea>> areas = source->monitors();
  if (!areas.has_value()) return error(fmt::format("Failed to get monitors: {}", areas.error()));
  if (areas->empty()) return error("No monitors found");
  Result<std::vector<pd::Monitor>> layout = desktop.monitors();
  if (!layout.has_value()) {
    return error(fmt::format("Failed to get monitor layout: {}", layout.error()));
  }
  if (layout->size() != areas->size()) {
    logging::write(
        "Monitor count mismatch between capture ({}) and layout ({}); falling back to capture "
        "dimensions",
        areas->size(), layout->size());
  }
  return Monitors{std::move(*areas), std::move(*layout)};
}

pd::WindowOptions overlay_options(std::uint32_t index, const MonitorArea& area,
                                  const std::vector<pd::Monitor>& layout) {
  pd::WindowOptions options;
  options.label = fmt::format("{}{}", overlay_prefix, index);
  options.title = "Screen Capture";
  options.url = pd::app_url("index.html");
  if (index < layout.size()) {
    const pd::Monitor& m = layout[index];
    const double scale =
        (std::isfinite(m.scale_factor) && m.scale_factor > 0) ? m.scale_factor : 1.0;
    options.position =
        pd::LogicalPosition{m.bounds.position.x / scale, m.bounds.position.y / scale};
    options.inner_size = pd::LogicalSize{m.bounds.size.width / scale, m.bounds.size.height / scale};
  } else {
    options.position =
        pd::LogicalPosition{static_cast<double>(area.x), static_cast<double>(area.y)};
    options.inner_size =
        pd::LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)};
  }
  options.decorations = false;
  options.transparent = true;
  options.always_on_top = true;
  options.resizable = false;
  options.visible = false;
  options.focus = true;
  return options;
}

}  // namespace

CaptureState::CaptureState(std::shared_ptr<platform::screen::ScreenSource> source,
                           std::string unavailable_reason)
    : source_(std::move(source)), unavailable_reason_(std::move(unavailable_reason)) {}

Result<std::shared_ptr<platform::screen::ScreenSource>> CaptureState::source() const {
  if (!source_) return error(unavailable_reason_);
  return source_;
}

void CaptureState::replace_images(std::map<std::uint32_t, image::Image> images) {
  const std::lock_guard lock(mutex_);
  images_ = std::move(images);
}

Result<std::string> CaptureState::take_and_encode(
    std::uint32_t monitor_index,
    const std::function<Result<std::string>(const image::Image&)>& encode) {
  const std::lock_guard lock(mutex_);
  const auto it = images_.find(monitor_index);
  active.store(false);
  if (it == images_.end()) {
    return error(fmt::format("No captured image found for monitor {}", monitor_index));
  }
  const image::Image taken = std::move(it->second);
  images_.erase(it);
  BV_ASSIGN_OR_RETURN(std::string encoded, encode(taken));
  images_.clear();
  return encoded;
}

void CaptureState::clear_images() {
  const std::lock_guard lock(mutex_);
  images_.clear();
}

std::size_t CaptureState::image_count() const {
  const std::lock_guard lock(mutex_);
  return images_.size();
}

Result<Concealed> conceal_protected(pd::Desktop& desktop, platform::screen::ScreenSource& source) {
  Concealed concealed;
  concealed.windows = desktop.content_protected_native_windows();
  if (concealed.windows.empty()) return concealed;
  const Result<std::size_t> showing = source.conceal(concealed.windows);
  if (!showing.has_value()) {
    return error(
        fmt::format("Failed to hide the assist windows from the screenshot: {}", showing.error()));
  }
  concealed.showing = *showing > 0;
  return concealed;
}

Status ensure_screen_recording_access(const CaptureState& state) {
  BV_TRY(state.source());
  return {};
}

boost::asio::awaitable<Status> start_screen_capture(std::shared_ptr<pd::Desktop> desktop,
                                                    std::shared_ptr<CaptureState> state) {
  if (Status access = ensure_screen_recording_access(*state); !access.has_value()) {
    co_return error(std::move(access).error());
  }
  const std::shared_ptr<platform::screen::ScreenSource> source = *state->source();
  auto list = [source, desktop] { return list_monitors(source, *desktop); };
  auto listed = co_await core::async::run_blocking(std::move(list));
  if (!listed.has_value()) co_return error(std::move(listed).error());
  const Monitors monitors = std::move(*listed);

  if (state->active.load()) close_overlay_window(desktop, state);
  // The frozen picture leaves out the windows the capture-hiding switch hides.
  const Result<Concealed> concealed = conceal_protected(*desktop, *source);
  if (!concealed.has_value()) co_return error(concealed.error());
  if (concealed->showing) co_await pause(repaint_pause);
  state->active.store(true);

  auto shoot = [source, areas = monitors.areas]() -> Result<std::map<std::uint32_t, image::Image>> {
    std::map<std::uint32_t, image::Image> images;
    for (std::uint32_t i = 0; i < areas.size(); ++i) {
      Result<image::Image> shot = source->capture(areas[i]);
      if (!shot.has_value()) {
        return error(fmt::format("Failed to capture monitor {}: {}", i, shot.error()));
      }
      images.emplace(i, std::move(*shot));
    }
    return images;
  };
  auto images = co_await core::async::run_blocking(std::move(shoot));
  source->reveal(concealed->windows);
  if (!images.has_value()) {
    state->active.store(false);
    co_return error(std::move(images).error());
  }
  state->replace_images(std::move(*images));

  destroy_overlays(*desktop);
  std::optional<std::string> primary;
  for (std::uint32_t i = 0; i < monitors.areas.size(); ++i) {
    pd::WindowOptions options = overlay_options(i, monitors.areas[i], monitors.layout);
    const std::string label = options.label;
    if (Status built = desktop->create_window(std::move(options)); !built.has_value()) {
      state->active.store(false);
      co_return error(fmt::format("Failed to create overlay window {}: {}", i, built.error()));
    }
    co_await pause(std::chrono::milliseconds(100));
    (void)desktop->show(label);
    (void)desktop->set_always_on_top(label, true);
    if (monitors.areas[i].is_primary) {
      (void)desktop->set_focus(label);
      if (!primary.has_value()) primary = label;
    }
  }
  co_await pause(std::chrono::milliseconds(100));
  if (primary.has_value()) (void)desktop->set_focus(*primary);
  co_return Status{};
}

boost::asio::awaitable<Result<std::string>> capture_selected_area(
    std::shared_ptr<pd::Desktop> desktop, std::shared_ptr<CaptureState> state,
    image::SelectionCoords coords, std::uint32_t monitor_index) {
  auto cut = [state, coords, monitor_index]() -> Result<std::string> {
    return state->take_and_encode(
        monitor_index, [&coords](const image::Image& frozen) -> Result<std::string> {
          BV_ASSIGN_OR_RETURN(const image::Image picked, image::crop(frozen, coords));
          Result<std::vector<std::uint8_t>> png = image::encode_png(picked);
          if (!png.has_value())
            return error(fmt::format("Failed to encode to PNG: {}", png.error()));
          return core::encoding::base64_encode(*png);
        });
  };
  auto encoded = co_await core::async::run_blocking(std::move(cut));
  if (!encoded.has_value()) co_return error(std::move(encoded).error());
  destroy_overlays(*desktop);
  core::json::Writer payload;
  payload.string(*encoded);
  if (Status sent = desktop->emit("captured-selection", payload.take()); !sent.has_value()) {
    co_return error(fmt::format("Failed to emit captured-selection event: {}", sent.error()));
  }
  state->active.store(false);
  co_return std::move(*encoded);
}

void close_overlay_window(std::shared_ptr<pd::Desktop> desktop,
                          std::shared_ptr<CaptureState> state) {
  destroy_overlays(*desktop);
  state->clear_images();
  state->active.store(false);
  if (desktop->find_window("main").has_value()) (void)desktop->emit("capture-closed", "null");
}

}  // namespace capture::area
