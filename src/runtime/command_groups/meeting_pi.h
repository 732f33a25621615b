// Meeting Pi worker commands of the live meeting window: one row per command
// (see ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/meeting_pi.cpp; runtime/command_table routes among the groups,
// and a command name belongs to one group only. The bodies receive the
// managed meeting_pi::MeetingPiState.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "meeting_pi/commands.h"
#include "meeting_pi/summary/summary.h"
#include "meeting_pi/turn_commands.h"

namespace runtime::command_groups {

struct MeetingPiCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"meeting_pi_prompt", &meeting_pi::commands::meeting_pi_prompt>(
          ipc::injected, ipc::injected, ipc::key("meetingId"), ipc::key("journalId"),
          ipc::key("requestId"), ipc::key("prompt"), ipc::key("action"),
          ipc::key("userInstruction"), ipc::key("outputLanguage"), ipc::key("imagesBase64"),
          ipc::key("userName"), ipc::key("accountName")),
      ipc::async<"meeting_pi_sync", &meeting_pi::commands::meeting_pi_sync>(
          ipc::injected, ipc::injected, ipc::key("meetingId"), ipc::key("journalId"),
          ipc::key("fromOffset"), ipc::key("replace"), ipc::key("ownedEventIds"),
          ipc::key("modeId")),
      ipc::async<"meeting_pi_abort", &meeting_pi::commands::meeting_pi_abort>(
          ipc::injected, ipc::injected, ipc::key("meetingId"), ipc::key("journalId")),
      ipc::async<"meeting_pi_end", &meeting_pi::commands::meeting_pi_end>(
          ipc::injected, ipc::injected, ipc::key("meetingId"), ipc::key("journalId")),
      // The meeting summary and the speakers' identities, from the back end.
      ipc::async<"generate_summary", &meeting_pi::summary::generate_summary_command>(
          ipc::key("transcriptions"), ipc::key("speakerName"), ipc::key("summaryPrompt"),
          ipc::key("outputLanguage"), ipc::key("clusterNames"), ipc::key("expectedParticipants")),
      ipc::async<"resolve_discourse_identities",
                 &meeting_pi::summary::resolve_discourse_identities_command>(ipc::key("request")),
  };
};

}  // namespace runtime::command_groups
