// The signed-in user's database: meeting records, unsaved meetings, modes, prompts, search: one row
// per command (see ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/records.cpp; runtime/command_table routes among the groups, and a command name
// belongs to one group only.
#pragma once
#include <tuple>

#include "db/user_db/connection_commands.h"
#include "db/user_db/conversations/commands.h"
#include "db/user_db/invitees.h"
#include "db/user_db/keyword_search.h"
#include "db/user_db/messages.h"
#include "db/user_db/modes.h"
#include "db/user_db/participants.h"
#include "db/user_db/plog_commands.h"
#include "db/user_db/prompts.h"
#include "db/user_db/speaker_history.h"
#include "db/user_db/speaker_links.h"
#include "db/user_db/spool/commands.h"
#include "db/user_db/sql_tool.h"
#include "db/user_db/summaries.h"
#include "ipc/command.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {
namespace conv = db::user_db::conversations;
namespace udb = db::user_db;

// Serves purely as a compile-time list: records.cpp passes the type to ipc::table_entry, and no
// instance is needed because rows is static. Being constexpr, rows is also implicitly inline, so
// this header may be included in several translation units without duplicate definitions. The
// handlers come from many namespaces under db::user_db, but they share one flat set of command
// names, so a new row's name must differ from those of the other areas as well as its own.
struct RecordsCommands {
  // Key spelling varies between rows and has to match what the caller sends:
  // db_get_conversation_by_id and db_delete_conversation use "id", db_increment_resume_count uses
  // "conversationId", and db_get_speaker_names uses the plural "conversationIds". The key "class"
  // in persistence_log_event is a C++ keyword, so no parameter can carry that name and the string
  // is the only link between the two. That row is also the one registered with ipc::sync; the
  // others use ipc::async. Just spool_export_transcript and pick_transcript_file take an
  // ipc::injected argument, while the remaining rows are described by keys alone or have no
  // arguments.
  static constexpr auto rows = std::tuple{
      // The signed-in user's database.
      ipc::async<"ensure_user_brisvale_db", &udb::connection_commands::ensure_user_brisvale_db>(),
      ipc::async<"db_check_writable", &udb::connection_commands::db_check_writable>(),
      ipc::async<"warm_user_read_conn", &udb::connection_commands::warm_user_read_conn>(),
      ipc::sync<"persistence_log_event", &udb::plog_commands::persistence_log_event>(
          ipc::key("eventName"), ipc::key("class"), ipc::key("detail")),
      // Unsaved meetings.
      ipc::async<"spool_save_conversation", &udb::spool_commands::spool_save_conversation>(
          ipc::key("conversation"), ipc::key("reason")),
      ipc::async<"spool_append_transcript_line",
                 &udb::spool_commands::spool_append_transcript_line>(ipc::key("conversation"),
                                                                     ipc::key("entry")),
      ipc::async<"spool_close_transcript_lines",
                 &udb::spool_commands::spool_close_transcript_lines>(ipc::key("conversationId"),
                                                                     ipc::key("stored")),
      ipc::async<"spool_status", &udb::spool_commands::spool_status>(ipc::key("conversationId")),
      ipc::async<"spool_export_transcript", &udb::spool_commands::spool_export_transcript>(
          ipc::injected, ipc::key("conversationId")),
      ipc::async<"pick_transcript_file", &udb::spool_commands::pick_transcript_file>(ipc::injected),
      // Meeting records.
      ipc::async<"db_append_conversation_transcript", &conv::db_append_conversation_transcript>(
          ipc::key("progress")),
      ipc::async<"db_apply_speaker_revisions", &conv::db_apply_speaker_revisions>(
          ipc::key("conversationId"), ipc::key("revisions")),
      ipc::async<"db_create_conversation", &conv::db_create_conversation>(ipc::key("conversation")),
      ipc::async<"db_update_conversation", &conv::db_update_conversation>(ipc::key("conversation")),
      ipc::async<"db_delete_conversation", &conv::db_delete_conversation>(ipc::key("id")),
      ipc::async<"db_delete_all_conversations", &conv::db_delete_all_conversations>(),
      ipc::async<"db_increment_resume_count", &conv::db_increment_resume_count>(
          ipc::key("conversationId")),
      ipc::async<"db_get_all_conversations", &conv::db_get_all_conversations>(),
      ipc::async<"db_get_conversation_by_id", &conv::db_get_conversation_by_id>(ipc::key("id")),
      ipc::async<"db_get_conversation_summaries", &conv::db_get_conversation_summaries>(),
      ipc::async<"db_get_speaker_names", &conv::db_get_speaker_names>(ipc::key("conversationIds")),
      ipc::async<"db_get_meeting_chat_messages", &udb::messages::db_get_meeting_chat_messages>(
          ipc::key("conversationId")),
      ipc::async<"db_save_meeting_chat_messages", &udb::messages::db_save_meeting_chat_messages>(
          ipc::key("conversationId"), ipc::key("messages"), ipc::key("title"),
          ipc::key("hadScreenshotIds")),
      ipc::async<"save_summary", &udb::summaries::save_summary>(
          ipc::key("conversationId"), ipc::key("title"), ipc::key("summary")),
      ipc::async<"db_update_meeting_participants",
                 &udb::participants::db_update_meeting_participants>(
          ipc::key("conversationId"), ipc::key("mainParticipantName"),
          ipc::key("otherParticipants")),
      ipc::async<"db_get_meeting_participants", &udb::participants::db_get_meeting_participants>(
          ipc::key("conversationId")),
      ipc::async<"db_save_meeting_calendar_attendees",
                 &udb::invitees::db_save_meeting_calendar_attendees>(ipc::key("conversationId"),
                                                                     ipc::key("attendees")),
      ipc::async<"db_get_meeting_calendar_attendees",
                 &udb::invitees::db_get_meeting_calendar_attendees>(ipc::key("conversationId")),
      ipc::async<"db_record_meeting_speaker", &udb::speaker_links::db_record_meeting_speaker>(
          ipc::key("conversationId"), ipc::key("speakerId")),
      ipc::async<"db_get_meeting_cluster_names", &udb::speaker_links::db_get_meeting_cluster_names>(
          ipc::key("conversationId")),
      ipc::async<"db_get_speaker_meeting_summaries",
                 &udb::speaker_history::db_get_speaker_meeting_summaries>(
          ipc::key("speakerId"), ipc::key("limit"), ipc::key("excludeConversationId")),
      ipc::async<"db_get_speaker_context_markdown",
                 &udb::speaker_history::db_get_speaker_context_markdown>(
          ipc::key("speakerId"), ipc::key("limit"), ipc::key("excludeConversationId")),
      // Modes, prompts, search and the read-only SQL tool.
      ipc::async<"db_get_all_custom_modes", &udb::modes::db_get_all_custom_modes>(),
      ipc::async<"db_save_custom_modes", &udb::modes::db_save_custom_modes>(ipc::key("modes")),
      ipc::async<"db_get_all_system_prompts", &udb::prompts::db_get_all_system_prompts>(),
      ipc::async<"db_get_system_prompt_by_id", &udb::prompts::db_get_system_prompt_by_id>(
          ipc::key("id")),
      ipc::async<"db_create_system_prompt", &udb::prompts::db_create_system_prompt>(
          ipc::key("name"), ipc::key("prompt")),
      ipc::async<"db_update_system_prompt", &udb::prompts::db_update_system_prompt>(
          ipc::key("id"), ipc::key("name"), ipc::key("prompt")),
      ipc::async<"db_delete_system_prompt", &udb::prompts::db_delete_system_prompt>(ipc::key("id")),
      ipc::async<"search_meetings_keyword", &udb::keyword_search::search_meetings_keyword>(
          ipc::key("query"), ipc::key("limit")),
      ipc::async<"db_readonly_select", &udb::sql_tool::db_readonly_select>(ipc::key("sql")),
  };
};

}  // namespace runtime::command_groups
