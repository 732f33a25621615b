// The boot build from the application's own window table. Kept apart so that
// code using the rest of the module links without the generated context.
#include "app_context/context.h"
#include "window/main_window.h"

namespace window {

Status create_boot_main_window(platform::desktop::Desktop& desktop) {
  const app_context::Context context = app_context::generate();
  return create_boot_main_window(desktop, context.windows());
}

}  // namespace window
