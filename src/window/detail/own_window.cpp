#include "window/detail/own_window.h"

#include <fmt/format.h>

#include "platform/desktop/desktop.h"

namespace window::detail {

Result<std::string> own_window(platform::desktop::Desktop& desktop,
                               const ipc::CallingWindow& caller,
                               const std::optional<std::string>& label, std::string_view verb) {
  std::string target = label.value_or(caller.window_label);
  if (!desktop.find_window(target).has_value()) return error("window not found");
  if (target != caller.window_label) {
    return error(fmt::format("a page may only {} its own window", verb));
  }
  return target;
}

}  // namespace window::detail
