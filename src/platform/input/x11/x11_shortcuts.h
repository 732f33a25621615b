// The X11 back end of the global-shortcut service (platform/input/global_shortcuts.h).
#pragma once
#include <memory>

#include "core/result.h"
#include "platform/input/global_shortcuts.h"

namespace platform::input::x11 {

Result<std::unique_ptr<GlobalShortcuts>> create(const X11Options& options);

}  // namespace platform::input::x11
