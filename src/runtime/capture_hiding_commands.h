// Bodies of the IPC commands of the assist windows' capture-hiding switch
// (window/assist_detectability.h). Synchronous (main thread); small blocking file
// work. Linux cannot hide windows from other programs' screen capture: the switch
// is kept, written and announced, and only our own screenshots honour it.
#pragma once
#include <memory>

#include "core/result.h"
#include "ipc/command.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace runtime::capture_hiding_commands {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

// get_assist_windows_detectable: the switch as the settings file holds it.
bool get_assist_windows_detectable(DesktopPtr desktop);

// set_assist_windows_detectable: logs "[stealth] mode switch detectable={}
// asked_by={}" (the caller's webview) and switches; answers the new value or the
// switch's error text.
Result<bool> set_assist_windows_detectable(DesktopPtr desktop, ipc::CallingWindow caller,
                                           bool detectable);

}  // namespace runtime::capture_hiding_commands
