#include "ipc/event_commands.h"

#include <utility>

#include "platform/desktop/desktop.h"

namespace ipc::event_commands {

namespace {

std::string payload_text(const std::optional<nlohmann::json>& payload) {
  return payload ? payload->dump() : std::string("null");
}

}  // namespace

Status emit(DesktopPtr desktop, CallingWindow caller, std::string event,
            std::optional<nlohmann::json> payload) {
  return desktop->emit_from_page(
      {std::move(event), payload_text(payload), std::nullopt, std::move(caller.webview_label)});
}

Status emit_to(DesktopPtr desktop, CallingWindow caller, std::string target, std::string event,
               std::optional<nlohmann::json> payload) {
  return desktop->emit_from_page({std::move(event), payload_text(payload), std::move(target),
                                  std::move(caller.webview_label)});
}

}  // namespace ipc::event_commands
