// The GTK3 + WebKitGTK back end of the desktop layer. Only the factory includes
// this header; everything GTK stays in this folder's .cpp files.
#pragma once
#include <memory>

#include "core/result.h"
#include "platform/desktop/desktop.h"

namespace platform::desktop::gtk {

// Initialises GTK on the calling thread (the first call in the process fixes that
// thread for good) and builds the app and browser web contexts.
Result<std::unique_ptr<Desktop>> create(Options options);

}  // namespace platform::desktop::gtk
