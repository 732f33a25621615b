#include "platform/screen/screen.h"

#include <utility>

#include "platform/screen/x11/x11_screen.h"

namespace platform::screen {

Status ScreenSource::capture_into(const MonitorArea& area,
                                  const std::function<void(const PixelView&)>& use) {
  Result<Image> image = capture(area);
  if (!image.has_value()) return error(std::move(image).error());
  use(view_of(*image));
  return {};
}

Result<std::unique_ptr<ScreenSource>> create_x11(const X11Options& options) {
  return x11::create(options);
}

}  // namespace platform::screen
