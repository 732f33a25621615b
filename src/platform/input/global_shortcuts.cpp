#include "platform/input/global_shortcuts.h"

#include "platform/input/x11/x11_shortcuts.h"

namespace platform::input {

Result<std::unique_ptr<GlobalShortcuts>> create_x11(const X11Options& options) {
  return x11::create(options);
}

}  // namespace platform::input
