// The capture-hiding switch as the window code uses it when it builds and sets up
// assist windows: the names of window/assist_detectability.h, which owns the
// switch (settings file, command, event). See there for threads and failures.
#pragma once
#include "window/assist_detectability.h"

namespace window::detail::capture_hiding {

// Reads the settings file into memory and answers the value.
using assist_detectability::load;
// The value in memory, without reading anything (true until set otherwise).
using assist_detectability::is_detectable;
// Whether a new assist window must be created protected: not is_detectable().
using assist_detectability::content_protected;
// Sets every open assist window's protection to `!detectable`.
using assist_detectability::apply;
// The application-icon rule that goes with the switch, and a request for the icon.
using assist_detectability::apply_app_icon;
using assist_detectability::request_app_icon;

}  // namespace window::detail::capture_hiding
