// The notice window page's two commands. They answer only the page of the
// "mcp-notice" window: from any other window mcp_notices answers an empty list and
// mcp_notice_dismiss does nothing, and neither is an error.
//
// Threads: synchronous command bodies, run on the main thread; they never wait
// for the window work.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ipc/command.h"
#include "mcp_server/notice/list.h"
// Complete: the command table names the injected desktop's type.
#include "platform/desktop/desktop.h"

namespace mcp_server::notice {

// The listed notices, newest first.
std::vector<Notice> mcp_notices(ipc::CallingWindow caller);

// Takes the notice `id` off the list (remove() in mcp_server/notice/refresh.h).
void mcp_notice_dismiss(std::shared_ptr<platform::desktop::Desktop> desktop,
                        ipc::CallingWindow caller, std::string id);

}  // namespace mcp_server::notice
