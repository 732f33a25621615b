// The capture-hiding switch as the window code reads and applies it: whether
// assist windows are detectable (shown normally to screen capture), default true.
// The switch's own module (settings file, command, event) is not built yet; until
// it is, reading answers the default and nothing is persisted. Applying the switch
// to the open assist windows is real: it is what clears the protection the boot
// main window is created with.
//
// Any thread. apply() posts through the desktop layer and fails with
// "Failed to update detectability for window '<label>': <error>".
#pragma once
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::detail::capture_hiding {

// Reads the switch into memory and answers it (the default: true).
bool load();
// The in-memory value, without reading anything.
bool is_detectable();
// Whether a new assist window must be created protected: not is_detectable().
bool content_protected();

// Sets every open assist window's protection to `!detectable`: "main",
// "summary", "dashboard" and "mcp-notice" (the first failure stops and is
// returned), and the in-app browser's "lumivar-web" windows (failures ignored).
Status apply(platform::desktop::Desktop& desktop, bool detectable);

// The application-icon rule that goes with the switch. The desktop layer has no
// application-wide icon policy yet, so this changes nothing for now.
void apply_app_icon(platform::desktop::Desktop& desktop, bool detectable);
// Asks for the application icon to be shown (visible) or not, then applies the
// rule with the in-memory value.
void request_app_icon(platform::desktop::Desktop& desktop, bool visible);

}  // namespace window::detail::capture_hiding
