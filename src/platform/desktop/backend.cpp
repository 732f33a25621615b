// The one place that knows which back ends exist.
#include <utility>

#include "platform/desktop/desktop.h"
#include "platform/desktop/gtk/gtk_desktop.h"

namespace platform::desktop {

Result<std::unique_ptr<Desktop>> create(Options options) {
  switch (options.backend) {
    case Backend::gtk: {
      BV_ASSIGN_OR_RETURN(auto desktop, gtk::create(std::move(options)));
      return std::unique_ptr<Desktop>(std::move(desktop));
    }
  }
  return error("unknown desktop back end");
}

}  // namespace platform::desktop
