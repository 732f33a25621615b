// The agent programs' commands of the terminal tabs: sending the meeting's
// context into a tab, each program's install and sign-in state, sign-in tabs
// and API keys, and a tab's meeting end;
// one row per command (see ipc/command.h for the row vocabulary). Compiled in
// its own file, command_groups/lumivar_agents.cpp; a command name belongs to
// one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/ending/ending.h"
#include "lumivar/send/commands.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/commands.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {

struct LumivarAgentCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_send", &lumivar::lumivar_send>(ipc::injected, ipc::injected,
                                                         ipc::key("request")),
      ipc::async<"lumivar_connectors", &lumivar::lumivar_connectors>(ipc::key("fresh")),
      ipc::async<"lumivar_connector_status", &lumivar::lumivar_connector_status>(
          ipc::key("connector")),
      ipc::async<"lumivar_login", &lumivar::lumivar_login>(ipc::injected, ipc::key("connector"),
                                                           ipc::key("method"), ipc::key("rows"),
                                                           ipc::key("cols")),
      ipc::async<"lumivar_term_end", &lumivar::ending::lumivar_term_end>(
          ipc::injected, ipc::injected, ipc::key("id"), ipc::key("graceMs")),
      ipc::async<"lumivar_save_api_key", &lumivar::lumivar_save_api_key>(ipc::key("connector"),
                                                                         ipc::key("key")),
  };
};

}  // namespace runtime::command_groups
