// The one place that knows which back ends exist. Starting one also installs
// its native file panels for dialog::for_desktop().
#include <utility>

#include "platform/desktop/desktop.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/gtk/gtk_desktop.h"
#include "platform/desktop/gtk/native_dialogs.h"

namespace platform::desktop {

Result<std::unique_ptr<Desktop>> create(Options options) {
  switch (options.backend) {
    case Backend::gtk: {
      BV_ASSIGN_OR_RETURN(auto desktop, gtk::create(std::move(options)));
      dialog::set_native(&dialog::native);
      return std::unique_ptr<Desktop>(std::move(desktop));
    }
  }
  return error("unknown desktop back end");
}

}  // namespace platform::desktop
