// The outside agents' saved chats: listing a folder's chats for attaching or
// resuming; one row per command (see ipc/command.h for the row vocabulary).
// Compiled in its own file, command_groups/lumivar_sessions.cpp;
// runtime/command_table routes among the groups, and a command name belongs to
// one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/sessions/attach.h"
#include "lumivar/sessions/commands.h"

namespace runtime::command_groups {

struct LumivarSessionsCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_agent_sessions", &lumivar::sessions::lumivar_agent_sessions>(
          ipc::key("folder")),
      ipc::async<"lumivar_attach_session", &lumivar::sessions::lumivar_attach_session>(
          ipc::key("directoryId"), ipc::key("connector"), ipc::key("sessionId"), ipc::key("fork")),
      ipc::async<"lumivar_detach_session", &lumivar::sessions::lumivar_detach_session>(
          ipc::key("directoryId")),
      ipc::async<"lumivar_attached_sessions", &lumivar::sessions::lumivar_attached_sessions>(
          ipc::key("directoryIds")),
  };
};

}  // namespace runtime::command_groups
