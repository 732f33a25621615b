#include "platform/screen/screen.h"

#include "platform/screen/x11/x11_screen.h"

namespace platform::screen {

Result<std::unique_ptr<ScreenSource>> create_x11(const X11Options& options) {
  return x11::create(options);
}

}  // namespace platform::screen
