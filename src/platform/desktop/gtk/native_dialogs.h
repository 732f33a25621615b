// The GTK back end's file panels (GtkFileChooserNative: the desktop portal where
// there is one, else GTK's own dialog), shown on a Desktop's main loop.
// create() installs them as the native panels of dialog::for_desktop().
#pragma once
#include <memory>

#include "platform/desktop/dialog.h"

namespace platform::desktop::dialog {

// The native panels, shown on `desktop`'s main loop; see dialog.h for what a
// call blocks on and the texts it can fail with.
std::shared_ptr<Dialogs> native(std::shared_ptr<Desktop> desktop);

}  // namespace platform::desktop::dialog
