// The application's IPC commands: one row per command, the only list of them.
// A module adds its commands by declaring their bodies in its own header and
// adding one row each here (see runtime/ipc_command.h for the row vocabulary):
//
//   ipc_command::sync<"set_window_height", &window::commands::set_window_height>(
//       ipc_command::injected, ipc_command::key("height")),
//
// Names are matched exactly and must be unique (checked when this compiles).
#pragma once
#include <tuple>

// Injected states must be complete types where the rows are instantiated.
#include "api/chat/chat_commands.h"
#include "api/profile/profile_commands.h"
#include "api/requests/requests_commands.h"
#include "auth/flows/account.h"
#include "auth/flows/commands.h"
#include "auth/session/commands.h"
#include "auth/state/commands.h"
#include "db/backend/commands.h"
#include "db/user_db/connection_commands.h"
#include "db/user_db/conversations_commands.h"
#include "db/user_db/invitees.h"
#include "db/user_db/keyword_search.h"
#include "db/user_db/messages.h"
#include "db/user_db/modes.h"
#include "db/user_db/participants.h"
#include "db/user_db/plog_commands.h"
#include "db/user_db/prompts.h"
#include "db/user_db/speaker_history.h"
#include "db/user_db/speaker_links.h"
#include "db/user_db/spool_commands.h"
#include "db/user_db/sql_tool.h"
#include "db/user_db/summaries.h"
#include "db/users/users.h"
#include "mcp/image_analysis.h"
#include "platform/desktop/deep_link.h"
#include "platform/desktop/desktop.h"
#include "runtime/autostart_commands.h"
#include "runtime/capture_hiding_commands.h"
#include "runtime/click_through.h"
#include "runtime/dev_commands.h"
#include "runtime/ipc_command.h"
#include "runtime/shell_commands.h"
#include "runtime/window_commands.h"

namespace runtime::command_table {

namespace conv = db::user_db::conversations;
namespace udb = db::user_db;

struct AppCommands {
  static constexpr auto rows = std::tuple{
      // Shell.
      ipc_command::sync<"assist_bar_drag_active", &shell_commands::assist_bar_drag_active>(
          ipc_command::injected),
      ipc_command::sync<"exit_app", &shell_commands::exit_app>(ipc_command::injected),
      ipc_command::sync<"get_app_version", &shell_commands::get_app_version>(),
      ipc_command::sync<"get_crash_reporting_config",
                        &shell_commands::get_crash_reporting_config>(),
      ipc_command::sync<"probe_ipc_transport", &shell_commands::probe_ipc_transport>(),
      ipc_command::sync<"quit_app", &shell_commands::quit_app>(ipc_command::injected),
      ipc_command::async<"sync_os_autostart", &autostart_commands::sync_os_autostart>(
          ipc_command::injected, ipc_command::key("enabled")),
      ipc_command::sync<"set_main_pointer_hold", &shell_commands::set_main_pointer_hold>(
          ipc_command::key("held")),
      ipc_command::sync<"take_installer_autostart_choice",
                        &shell_commands::take_installer_autostart_choice>(),
      // Developer commands.
      ipc_command::sync<"dev_log", &dev_commands::dev_log>(ipc_command::key("line")),
      ipc_command::sync<"dev_replay_config", &dev_commands::dev_replay_config>(),
      ipc_command::sync<"dev_replay_write_results", &dev_commands::dev_replay_write_results>(
          ipc_command::key("json")),
      // Back end.
      ipc_command::async<"get_cloud_user_info", &db::backend::commands::get_cloud_user_info>(
          ipc_command::key("googleId")),
      // Windows.
      ipc_command::sync<"close_summary_window", &window_commands::close_summary_window>(
          ipc_command::injected),
      ipc_command::sync<"dismiss_meeting_banner", &window_commands::dismiss_meeting_banner>(
          ipc_command::injected, ipc_command::key("appName")),
      ipc_command::sync<"get_cursor_position", &window_commands::get_cursor_position>(
          ipc_command::injected),
      ipc_command::sync<"hide_banner_window", &window_commands::hide_banner_window>(
          ipc_command::injected),
      ipc_command::sync<"hide_current_window", &window_commands::hide_current_window>(
          ipc_command::injected, ipc_command::injected),
      ipc_command::sync<"move_window", &window_commands::move_window>(
          ipc_command::injected, ipc_command::key("direction"), ipc_command::key("step")),
      ipc_command::sync<"open_dashboard", &window_commands::open_dashboard>(ipc_command::injected),
      ipc_command::sync<"open_dashboard_to", &window_commands::open_dashboard_to>(
          ipc_command::injected, ipc_command::key("path")),
      ipc_command::sync<"open_summary_window", &window_commands::open_summary_window>(
          ipc_command::injected, ipc_command::key("force")),
      ipc_command::sync<"reveal_summary_window", &window_commands::reveal_summary_window>(
          ipc_command::injected),
      ipc_command::sync<"save_startup_theme", &window_commands::save_startup_theme>(
          ipc_command::key("theme")),
      ipc_command::sync<"set_window_height", &window_commands::set_window_height>(
          ipc_command::injected, ipc_command::injected, ipc_command::key("height")),
      ipc_command::async<"show_main_window", &window_commands::show_main_window>(
          ipc_command::injected, ipc_command::key("alwaysOnTop"), ipc_command::key("startCapture")),
      ipc_command::sync<"show_summary_window", &window_commands::show_summary_window>(
          ipc_command::injected, ipc_command::key("force")),
      ipc_command::sync<"sync_summary_for_capture", &window_commands::sync_summary_for_capture>(
          ipc_command::injected, ipc_command::key("capturing")),
      ipc_command::sync<"toggle_dashboard", &window_commands::toggle_dashboard>(
          ipc_command::injected),
      ipc_command::sync<"update_meeting_busy", &window_commands::update_meeting_busy>(),
      // Sign-in state.
      ipc_command::sync<"get_app_state", &auth::state::commands::get_app_state>(
          ipc_command::injected),
      ipc_command::async<"get_current_user", &auth::session::commands::get_current_user>(
          ipc_command::injected, ipc_command::injected),
      // Sign-in and the Calendar grant.
      ipc_command::async<"sign_in_with_google", &auth::flows::commands::sign_in_with_google>(),
      ipc_command::async<"sign_in_with_microsoft",
                         &auth::flows::commands::sign_in_with_microsoft>(),
      ipc_command::async<"sign_in_with_browser", &auth::flows::commands::sign_in_with_browser>(),
      ipc_command::async<"connect_google_calendar",
                         &auth::flows::commands::connect_google_calendar>(),
      // The session's end.
      ipc_command::async<"sign_out", &auth::flows::account::commands::sign_out>(
          ipc_command::injected, ipc_command::injected),
      ipc_command::async<"delete_account", &auth::flows::account::commands::delete_account>(
          ipc_command::injected, ipc_command::injected),
      ipc_command::async<"refresh_user_profile",
                         &auth::flows::account::commands::refresh_user_profile>(
          ipc_command::injected, ipc_command::injected),
      // Back-end meeting sessions.
      ipc_command::async<"start_meeting_session", &db::backend::commands::start_meeting_session>(),
      ipc_command::async<"end_meeting_session", &db::backend::commands::end_meeting_session>(
          ipc_command::key("meetingId")),
      // The accounts table of the shared database.
      ipc_command::sync<"create_or_update_user", &db::users::commands::create_or_update_user>(
          ipc_command::key("user")),
      ipc_command::sync<"get_user_by_google_id", &db::users::commands::get_user_by_google_id>(
          ipc_command::key("googleId")),
      ipc_command::sync<"migrate_user_from_keychain",
                        &db::users::commands::migrate_user_from_keychain>(
          ipc_command::key("userProfile")),
      // Click-through and capture hiding.
      ipc_command::sync<"set_main_hit_shapes", &click_through::set_main_hit_shapes>(
          ipc_command::injected, ipc_command::key("shapes"), ipc_command::key("scale")),
      ipc_command::sync<"sync_main_click_through", &click_through::sync_main_click_through>(
          ipc_command::injected),
      ipc_command::sync<"get_assist_windows_detectable",
                        &capture_hiding_commands::get_assist_windows_detectable>(
          ipc_command::injected),
      ipc_command::sync<"set_assist_windows_detectable",
                        &capture_hiding_commands::set_assist_windows_detectable>(
          ipc_command::injected, ipc_command::injected, ipc_command::key("detectable")),
      // The signed-in user's database.
      ipc_command::async<"ensure_user_brisvale_db",
                         &udb::connection_commands::ensure_user_brisvale_db>(),
      ipc_command::async<"db_check_writable", &udb::connection_commands::db_check_writable>(),
      ipc_command::async<"warm_user_read_conn", &udb::connection_commands::warm_user_read_conn>(),
      ipc_command::sync<"persistence_log_event", &udb::plog_commands::persistence_log_event>(
          ipc_command::key("eventName"), ipc_command::key("class"), ipc_command::key("detail")),
      // Unsaved meetings.
      ipc_command::async<"spool_save_conversation", &udb::spool_commands::spool_save_conversation>(
          ipc_command::key("conversation"), ipc_command::key("reason")),
      ipc_command::async<"spool_status", &udb::spool_commands::spool_status>(
          ipc_command::key("conversationId")),
      ipc_command::async<"spool_export_transcript", &udb::spool_commands::spool_export_transcript>(
          ipc_command::injected, ipc_command::key("conversationId")),
      ipc_command::async<"pick_transcript_file", &udb::spool_commands::pick_transcript_file>(
          ipc_command::injected),
      // Deep links.
      ipc_command::sync<"plugin:deep-link|get_current", &platform::desktop::deep_link::get_current>(
          ipc_command::injected),
      // Meeting records.
      ipc_command::async<"db_append_conversation_transcript",
                         &conv::db_append_conversation_transcript>(ipc_command::key("progress")),
      ipc_command::async<"db_apply_speaker_revisions", &conv::db_apply_speaker_revisions>(
          ipc_command::key("conversationId"), ipc_command::key("revisions")),
      ipc_command::async<"db_create_conversation", &conv::db_create_conversation>(
          ipc_command::key("conversation")),
      ipc_command::async<"db_update_conversation", &conv::db_update_conversation>(
          ipc_command::key("conversation")),
      ipc_command::async<"db_delete_conversation", &conv::db_delete_conversation>(
          ipc_command::key("id")),
      ipc_command::async<"db_delete_all_conversations", &conv::db_delete_all_conversations>(),
      ipc_command::async<"db_increment_resume_count", &conv::db_increment_resume_count>(
          ipc_command::key("conversationId")),
      ipc_command::async<"db_get_all_conversations", &conv::db_get_all_conversations>(),
      ipc_command::async<"db_get_conversation_by_id", &conv::db_get_conversation_by_id>(
          ipc_command::key("id")),
      ipc_command::async<"db_get_conversation_summaries", &conv::db_get_conversation_summaries>(),
      ipc_command::async<"db_get_speaker_names", &conv::db_get_speaker_names>(
          ipc_command::key("conversationIds")),
      ipc_command::async<"db_get_meeting_chat_messages",
                         &udb::messages::db_get_meeting_chat_messages>(
          ipc_command::key("conversationId")),
      ipc_command::async<"db_save_meeting_chat_messages",
                         &udb::messages::db_save_meeting_chat_messages>(
          ipc_command::key("conversationId"), ipc_command::key("messages"),
          ipc_command::key("title"), ipc_command::key("hadScreenshotIds")),
      ipc_command::async<"save_summary", &udb::summaries::save_summary>(
          ipc_command::key("conversationId"), ipc_command::key("title"),
          ipc_command::key("summary")),
      ipc_command::async<"db_update_meeting_participants",
                         &udb::participants::db_update_meeting_participants>(
          ipc_command::key("conversationId"), ipc_command::key("mainParticipantName"),
          ipc_command::key("otherParticipants")),
      ipc_command::async<"db_get_meeting_participants",
                         &udb::participants::db_get_meeting_participants>(
          ipc_command::key("conversationId")),
      ipc_command::async<"db_save_meeting_calendar_attendees",
                         &udb::invitees::db_save_meeting_calendar_attendees>(
          ipc_command::key("conversationId"), ipc_command::key("attendees")),
      ipc_command::async<"db_get_meeting_calendar_attendees",
                         &udb::invitees::db_get_meeting_calendar_attendees>(
          ipc_command::key("conversationId")),
      ipc_command::async<"db_record_meeting_speaker",
                         &udb::speaker_links::db_record_meeting_speaker>(
          ipc_command::key("conversationId"), ipc_command::key("speakerId")),
      ipc_command::async<"db_get_meeting_cluster_names",
                         &udb::speaker_links::db_get_meeting_cluster_names>(
          ipc_command::key("conversationId")),
      ipc_command::async<"db_get_speaker_meeting_summaries",
                         &udb::speaker_history::db_get_speaker_meeting_summaries>(
          ipc_command::key("speakerId"), ipc_command::key("limit"),
          ipc_command::key("excludeConversationId")),
      ipc_command::async<"db_get_speaker_context_markdown",
                         &udb::speaker_history::db_get_speaker_context_markdown>(
          ipc_command::key("speakerId"), ipc_command::key("limit"),
          ipc_command::key("excludeConversationId")),
      // Modes, prompts, search and the read-only SQL tool.
      ipc_command::async<"db_get_all_custom_modes", &udb::modes::db_get_all_custom_modes>(),
      ipc_command::async<"db_save_custom_modes", &udb::modes::db_save_custom_modes>(
          ipc_command::key("modes")),
      ipc_command::async<"db_get_all_system_prompts", &udb::prompts::db_get_all_system_prompts>(),
      ipc_command::async<"db_get_system_prompt_by_id", &udb::prompts::db_get_system_prompt_by_id>(
          ipc_command::key("id")),
      ipc_command::async<"db_create_system_prompt", &udb::prompts::db_create_system_prompt>(
          ipc_command::key("name"), ipc_command::key("prompt")),
      ipc_command::async<"db_update_system_prompt", &udb::prompts::db_update_system_prompt>(
          ipc_command::key("id"), ipc_command::key("name"), ipc_command::key("prompt")),
      ipc_command::async<"db_delete_system_prompt", &udb::prompts::db_delete_system_prompt>(
          ipc_command::key("id")),
      ipc_command::async<"search_meetings_keyword", &udb::keyword_search::search_meetings_keyword>(
          ipc_command::key("query"), ipc_command::key("limit")),
      ipc_command::async<"db_readonly_select", &udb::sql_tool::db_readonly_select>(
          ipc_command::key("sql")),
      // AI requests.
      ipc_command::async<"chat_stream_response", &api::chat::chat_stream_response_command>(
          ipc_command::injected, ipc_command::injected, ipc_command::key("requestId"),
          ipc_command::key("userMessage"), ipc_command::key("systemPrompt"),
          ipc_command::key("imageBase64"), ipc_command::key("history"), ipc_command::key("mode"),
          ipc_command::key("meetingMode"), ipc_command::key("customModePrompt"),
          ipc_command::key("speakerName"), ipc_command::key("speakerId"),
          ipc_command::key("transcript"), ipc_command::key("relevantContext"),
          ipc_command::key("screenContext"), ipc_command::key("contextIntent"),
          ipc_command::key("contextPlan"), ipc_command::key("evidencePack"),
          ipc_command::key("attachedFiles"), ipc_command::key("unifiedMeetingContext"),
          ipc_command::key("customSystemPrompt"), ipc_command::key("isOperationChat"),
          ipc_command::key("action"), ipc_command::key("outputLanguage"),
          ipc_command::key("conversationId"), ipc_command::key("responseContext"),
          ipc_command::key("transcriptRevision"), ipc_command::key("contextMessageCount"),
          ipc_command::key("userProfile")),
      ipc_command::sync<"cancel_chat_stream_response",
                        &api::chat::cancel_chat_stream_response_command>(
          ipc_command::injected, ipc_command::key("requestId")),
      ipc_command::async<"agent_step", &api::chat::agent_step_command>(
          ipc_command::key("messages"), ipc_command::key("tools"), ipc_command::key("system"),
          ipc_command::key("maxTokens"), ipc_command::key("reasoningEffort"),
          ipc_command::key("sessionScope"), ipc_command::key("deadlineMs"),
          ipc_command::key("requestId")),
      ipc_command::async<"cancel_agent_step", &api::chat::cancel_agent_step_command>(
          ipc_command::key("requestId")),
      ipc_command::async<"understand_image_mcp", &mcp::understand_image_mcp>(
          ipc_command::key("imageBase64"), ipc_command::key("prompt")),
      ipc_command::async<"transcribe_audio", &api::requests::transcribe_audio>(
          ipc_command::key("audioBase64")),
      ipc_command::async<"check_backend_health", &api::requests::check_backend_health>(),
      ipc_command::async<"check_stt_health", &api::requests::check_stt_health>(),
      ipc_command::async<"submit_meeting_feedback", &api::requests::submit_meeting_feedback>(
          ipc_command::key("conversationId"), ipc_command::key("helpfulness"),
          ipc_command::key("accuracy"), ipc_command::key("relevance"), ipc_command::key("speed"),
          ipc_command::key("comment")),
      ipc_command::async<"get_activity", &api::requests::get_activity>(),
      ipc_command::async<"create_system_prompt", &api::requests::create_system_prompt>(
          ipc_command::key("userPrompt")),
      ipc_command::async<"fetch_models", &api::requests::fetch_models>(),
      ipc_command::async<"update_user_avatar_image", &api::profile::update_user_avatar_image>(
          ipc_command::injected, ipc_command::key("imageBytes"), ipc_command::key("filename"),
          ipc_command::key("mimeType")),
      ipc_command::async<"update_user_display_name", &api::profile::update_user_display_name>(
          ipc_command::injected, ipc_command::key("displayName")),
      ipc_command::async<"remove_user_avatar", &api::profile::remove_user_avatar>(
          ipc_command::injected),
      ipc_command::async<"get_user_preferences", &api::profile::get_user_preferences>(),
      ipc_command::async<"update_user_preferences", &api::profile::update_user_preferences>(
          ipc_command::key("transcriptionLanguage"), ipc_command::key("outputLanguage")),
      ipc_command::async<"get_analytics_config", &api::profile::get_analytics_config>(),
      ipc_command::async<"compact_live_meeting_context",
                         &api::chat::compact_live_meeting_context_command>(
          ipc_command::key("kind"), ipc_command::key("existingSummary"), ipc_command::key("items")),
  };
};

}  // namespace runtime::command_table
