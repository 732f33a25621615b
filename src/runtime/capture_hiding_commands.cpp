#include "runtime/capture_hiding_commands.h"

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/assist_detectability.h"

namespace runtime::capture_hiding_commands {

bool get_assist_windows_detectable(DesktopPtr desktop) {
  return window::assist_detectability::get(*desktop);
}

Result<bool> set_assist_windows_detectable(DesktopPtr desktop, ipc::CallingWindow caller,
                                           bool detectable) {
  logging::write("[stealth] mode switch detectable={} asked_by={}", detectable,
                 caller.webview_label);
  return window::assist_detectability::set(*desktop, detectable);
}

}  // namespace runtime::capture_hiding_commands
