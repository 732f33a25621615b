// The X11 back end of the screen source (platform/screen/screen.h).
#pragma once
#include <memory>

#include "core/result.h"
#include "platform/screen/screen.h"

namespace platform::screen::x11 {

Result<std::unique_ptr<ScreenSource>> create(const X11Options& options);

}  // namespace platform::screen::x11
