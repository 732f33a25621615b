/*
 * Serves the notice window's page: one command copies the shared list for it, the other takes an
 * entry off through remove(), which also refreshes the window.
 */
#include "mcp_server/notice/commands.h"

#include <utility>

#include "mcp_server/notice/refresh.h"
#include "mcp_server/notice/window.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::notice {

namespace {

bool from_notice_window(const ipc::CallingWindow& caller) {
  return caller.window_label == window_label;
}

}  // namespace

std::vector<Notice> mcp_notices(ipc::CallingWindow caller) {
  if (!from_notice_window(caller)) return {};
  return shown().entries();
}

void mcp_notice_dismiss(std::shared_ptr<platform::desktop::Desktop> desktop,
                        ipc::CallingWindow caller, std::string id) {
  if (!from_notice_window(caller)) return;
  // Only the desktop is filled in, as remove() and refresh() use nothing else of the App.
  const tools::App app{.desktop = std::move(desktop), .host = nullptr, .version = {}};
  remove(app, id);
}

}  // namespace mcp_server::notice
