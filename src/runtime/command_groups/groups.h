// The application's command groups: each compiled in a file of its own (a whole
// table in one file needs several gigabytes and minutes to compile). The router
// in runtime/command_table looks a command up among all of them.
#pragma once
#include <array>

#include "ipc/command.h"

namespace runtime::command_groups {

ipc::TableEntry account();
ipc::TableEntry ai();
ipc::TableEntry audio();
ipc::TableEntry desktop();
ipc::TableEntry meeting_context();
ipc::TableEntry meeting_pi();
ipc::TableEntry mcp_clients();
ipc::TableEntry mode_files();
ipc::TableEntry records();
ipc::TableEntry retrieval();
ipc::TableEntry shell();
ipc::TableEntry speakers();
ipc::TableEntry updates();
ipc::TableEntry lumivar_files();
ipc::TableEntry lumivar_fileops();
ipc::TableEntry lumivar_term();
ipc::TableEntry lumivar_web();
ipc::TableEntry lumivar_sessions();
ipc::TableEntry lumivar_agents();

// Every group, in a fixed order.
inline std::array<ipc::TableEntry, 19> all() {
  return {account(),         ai(),
          audio(),           desktop(),
          meeting_context(), meeting_pi(),
          mcp_clients(),     mode_files(),
          records(),         retrieval(),
          shell(),           speakers(),
          updates(),         lumivar_files(),
          lumivar_fileops(), lumivar_term(),
          lumivar_web(),     lumivar_sessions(),
          lumivar_agents()};
}

}  // namespace runtime::command_groups
