#include "ipc/event_commands.h"

#include <utility>

#include "platform/desktop/desktop.h"

namespace ipc::event_commands {

namespace {

std::string payload_text(const std::optional<nlohmann::json>& payload) {
  return payload ? payload->dump() : std::string("null");
}

Status check_listener(const CallingPage& page, const std::string& event) {
  if (event.empty()) return error("event name is empty");
  if (!page.subscriptions) return error("the calling page takes no events");
  return {};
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

Status listen(CallingPage page, std::string event) {
  BV_TRY(check_listener(page, event));
  page.subscriptions->listen(event);
  return {};
}

Status unlisten(CallingPage page, std::string event) {
  BV_TRY(check_listener(page, event));
  page.subscriptions->unlisten(event);
  return {};
}

}  // namespace ipc::event_commands
