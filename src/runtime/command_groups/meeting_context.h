// The meeting-context journal's commands: one row per command (see ipc/command.h for the row
// vocabulary). Compiled in its own file, command_groups/meeting_context.cpp; runtime/command_table
// routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "meeting_context/commands.h"

namespace runtime::command_groups {

struct MeetingContextCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"append_meeting_context_journal",
                 &meeting_context::commands::append_meeting_context_journal>(ipc::injected,
                                                                             ipc::key("input")),
      ipc::async<"read_meeting_context_delta",
                 &meeting_context::commands::read_meeting_context_delta>(ipc::injected,
                                                                         ipc::key("input")),
      ipc::async<"end_meeting_context_journal",
                 &meeting_context::commands::end_meeting_context_journal>(
          ipc::injected, ipc::key("meetingId"), ipc::key("journalId"), ipc::key("resumeState")),
      ipc::async<"restore_meeting_context_journal",
                 &meeting_context::commands::restore_meeting_context_journal>(
          ipc::injected, ipc::key("meetingId"), ipc::key("journalId")),
  };
};

}  // namespace runtime::command_groups
