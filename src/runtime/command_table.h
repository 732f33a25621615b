// The application's IPC commands: one row per command, the only list of them.
// A module adds its commands by declaring their bodies in its own header and
// adding one row each here (see ipc/command.h for the row vocabulary). The body
//
//   Status window::commands::set_window_height(DesktopPtr desktop,
//                                              ipc::CallingWindow caller,
//                                              std::uint32_t height);
//
// takes the Desktop (a shared state) and the caller, both injected, and the
// keyed argument "height":
//
//   ipc::sync<"set_window_height", &window::commands::set_window_height>(
//       ipc::injected, ipc::injected, ipc::key("height")),
//
// Names are matched exactly and must be unique (checked when this compiles).
#pragma once
#include <tuple>

// Injected states must be complete types where the rows are instantiated.
#include "api/chat/chat_commands.h"
#include "api/client/image.h"
#include "api/profile/profile_commands.h"
#include "api/requests/requests_commands.h"
#include "auth/flows/account.h"
#include "auth/flows/commands.h"
#include "auth/session/commands.h"
#include "auth/state/commands.h"
#include "calendar/calendar.h"
#include "capture/area.h"
#include "capture/screenshot.h"
#include "db/backend/commands.h"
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
#include "db/users/users.h"
#include "ipc/command.h"
#include "ipc/event_commands.h"
#include "ipc/router.h"
#include "mcp/image_analysis.h"
#include "meeting_detector/commands.h"
#include "permissions/commands.h"
#include "platform/desktop/deep_link.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/notification_permission.h"
#include "rag/commands/commands.h"
#include "rag/commands/meeting_ai_chat.h"
#include "shell/autostart_commands.h"
#include "shell/commands.h"
#include "shell/dev_commands.h"
#include "shortcuts/commands.h"
#include "speaker/audio_diag/export.h"
#include "speaker/audio_diag/log_commands.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state_commands.h"
#include "speaker/commands/command/capture.h"
#include "speaker/commands/command/device.h"
#include "speaker/microphone/lifecycle/commands.h"
#include "speaker/microphone_access/access_check.h"
#include "speaker_verification/commands.h"
#include "window/click_through.h"
#include "window/commands.h"
#include "window/plugin_window.h"
#include "window/pointer_hold.h"

namespace runtime::command_table {

namespace conv = db::user_db::conversations;
namespace udb = db::user_db;
namespace aipc = speaker::audio_ipc;
namespace astate = speaker::audio_state;
namespace adiag = speaker::audio_diag;
namespace adevice = speaker::commands::command::device;
namespace acapture = speaker::commands::command::capture;
namespace maccess = speaker::microphone::access;
namespace mlife = speaker::microphone::lifecycle;
namespace svc = speaker_verification::commands;
namespace rag_chat = rag::commands::meeting_ai_chat;

struct AppCommands {
  static constexpr auto rows = std::tuple{
      // Shell.
      ipc::sync<"assist_bar_drag_active", &shell::commands::assist_bar_drag_active>(ipc::injected),
      ipc::sync<"exit_app", &shell::commands::exit_app>(ipc::injected),
      ipc::sync<"get_app_version", &shell::commands::get_app_version>(),
      ipc::sync<"get_crash_reporting_config", &shell::commands::get_crash_reporting_config>(),
      ipc::sync<"probe_ipc_transport", &shell::commands::probe_ipc_transport>(),
      ipc::sync<"quit_app", &shell::commands::quit_app>(ipc::injected),
      ipc::async<"sync_os_autostart", &shell::autostart_commands::sync_os_autostart>(
          ipc::injected, ipc::key("enabled")),
      ipc::sync<"set_main_pointer_hold", &window::pointer_hold::set_main_pointer_hold>(
          ipc::key("held")),
      ipc::sync<"take_installer_autostart_choice",
                &shell::commands::take_installer_autostart_choice>(),
      // Developer commands.
      ipc::sync<"dev_log", &shell::dev_commands::dev_log>(ipc::key("line")),
      ipc::sync<"dev_replay_config", &shell::dev_commands::dev_replay_config>(),
      ipc::sync<"dev_replay_write_results", &shell::dev_commands::dev_replay_write_results>(
          ipc::key("json")),
      // Back end.
      ipc::async<"get_cloud_user_info", &db::backend::commands::get_cloud_user_info>(
          ipc::key("googleId")),
      // Windows.
      ipc::sync<"close_summary_window", &window::commands::close_summary_window>(ipc::injected),
      ipc::sync<"dismiss_meeting_banner", &window::commands::dismiss_meeting_banner>(
          ipc::injected, ipc::key("appName")),
      ipc::sync<"get_cursor_position", &window::commands::get_cursor_position>(ipc::injected),
      ipc::sync<"hide_banner_window", &window::commands::hide_banner_window>(ipc::injected),
      ipc::sync<"hide_current_window", &window::commands::hide_current_window>(ipc::injected,
                                                                               ipc::injected),
      ipc::sync<"move_window", &window::commands::move_window>(ipc::injected, ipc::key("direction"),
                                                               ipc::key("step")),
      ipc::sync<"open_dashboard", &window::commands::open_dashboard>(ipc::injected),
      ipc::sync<"open_dashboard_to", &window::commands::open_dashboard_to>(ipc::injected,
                                                                           ipc::key("path")),
      ipc::sync<"open_summary_window", &window::commands::open_summary_window>(ipc::injected,
                                                                               ipc::key("force")),
      ipc::sync<"reveal_summary_window", &window::commands::reveal_summary_window>(ipc::injected),
      ipc::sync<"save_startup_theme", &window::commands::save_startup_theme>(ipc::key("theme")),
      ipc::sync<"set_window_height", &window::commands::set_window_height>(
          ipc::injected, ipc::injected, ipc::key("height")),
      ipc::async<"show_main_window", &window::commands::show_main_window>(
          ipc::injected, ipc::key("alwaysOnTop"), ipc::key("startCapture")),
      ipc::sync<"show_summary_window", &window::commands::show_summary_window>(ipc::injected,
                                                                               ipc::key("force")),
      ipc::sync<"sync_summary_for_capture", &window::commands::sync_summary_for_capture>(
          ipc::injected, ipc::key("capturing")),
      ipc::sync<"toggle_dashboard", &window::commands::toggle_dashboard>(ipc::injected),
      ipc::sync<"update_meeting_busy", &window::commands::update_meeting_busy>(),
      // Permissions.
      ipc::async<"get_permissions_status", &permissions::commands::get_permissions_status>(),
      ipc::async<"request_permission", &permissions::commands::request_permission>(ipc::key("id")),
      ipc::async<"reset_permission", &permissions::commands::reset_permission>(ipc::key("id")),
      ipc::sync<"open_permission_settings", &permissions::commands::open_permission_settings>(
          ipc::key("id")),
      ipc::sync<"reveal_app_in_finder", &permissions::commands::reveal_app_in_finder>(),
      ipc::sync<"restart_for_permissions", &permissions::commands::restart_for_permissions>(),
      ipc::sync<"finish_permissions_screen", &permissions::commands::finish_permissions_screen>(
          ipc::injected),
      ipc::sync<"permissions_screen_finished",
                &permissions::commands::permissions_screen_finished>(),
      // Meeting detection.
      ipc::sync<"get_pending_meeting_banner",
                &meeting_detector::commands::get_pending_meeting_banner>(ipc::injected),
      ipc::sync<"take_pending_start_capture_request",
                &meeting_detector::commands::take_pending_start_capture_request>(ipc::injected,
                                                                                 ipc::injected),
      ipc::sync<"return_start_capture_request",
                &meeting_detector::commands::return_start_capture_request>(ipc::injected),
      // Sign-in state.
      ipc::sync<"get_app_state", &auth::state::commands::get_app_state>(ipc::injected),
      ipc::async<"get_current_user", &auth::session::commands::get_current_user>(ipc::injected,
                                                                                 ipc::injected),
      // Sign-in and the Calendar grant.
      ipc::async<"sign_in_with_google", &auth::flows::commands::sign_in_with_google>(),
      ipc::async<"sign_in_with_microsoft", &auth::flows::commands::sign_in_with_microsoft>(),
      ipc::async<"sign_in_with_browser", &auth::flows::commands::sign_in_with_browser>(),
      ipc::async<"connect_google_calendar", &auth::flows::commands::connect_google_calendar>(),
      // The session's end.
      ipc::async<"sign_out", &auth::flows::account::commands::sign_out>(ipc::injected,
                                                                        ipc::injected),
      ipc::async<"delete_account", &auth::flows::account::commands::delete_account>(ipc::injected,
                                                                                    ipc::injected),
      ipc::async<"refresh_user_profile", &auth::flows::account::commands::refresh_user_profile>(
          ipc::injected, ipc::injected),
      // Back-end meeting sessions.
      ipc::async<"start_meeting_session", &db::backend::commands::start_meeting_session>(),
      ipc::async<"end_meeting_session", &db::backend::commands::end_meeting_session>(
          ipc::key("meetingId")),
      // Meeting retrieval.
      ipc::async<"init_rag", &rag::commands::init_rag>(ipc::key("force")),
      ipc::async<"store_conversation_entry", &rag::commands::store_conversation_entry>(
          ipc::key("speakerId"), ipc::key("text"), ipc::key("verified"), ipc::key("meetingId"),
          ipc::key("entryType"), ipc::key("sourceKind")),
      ipc::async<"bulk_store_conversations", &rag::commands::bulk_store_conversations>(
          ipc::key("request")),
      ipc::async<"clear_meeting_rag_data", &rag::commands::clear_meeting_rag_data>(
          ipc::key("meetingId")),
      ipc::async<"clear_speaker_rag_data", &rag::commands::clear_speaker_rag_data>(
          ipc::key("speakerId")),
      ipc::async<"get_rag_stats", &rag::commands::get_rag_stats>(),
      ipc::async<"search_meetings_semantic", &rag::commands::search_meetings_semantic>(
          ipc::key("query"), ipc::key("limit")),
      ipc::async<"classify_text", &rag::commands::classify_text>(ipc::key("text")),
      ipc::async<"classify_context_intent", &rag::commands::classify_context_intent>(
          ipc::key("query")),
      ipc::async<"identify_intent", &rag::commands::identify_intent>(ipc::key("text"),
                                                                     ipc::key("customProvider")),
      ipc::async<"retrieve_relevant_context", &rag_chat::retrieve_relevant_context>(
          ipc::key("speakerId"), ipc::key("meetingId"), ipc::key("query"), ipc::key("limit"),
          ipc::key("minSimilarity"), ipc::key("extraTerms")),
      ipc::async<"retrieve_meeting_context_lanes", &rag_chat::retrieve_meeting_context_lanes>(
          ipc::key("meetingId"), ipc::key("verifiedSpeakerId"), ipc::key("query"),
          ipc::key("currentLimit"), ipc::key("memoryLimit"), ipc::key("minSimilarity"),
          ipc::key("extraTerms")),
      ipc::async<"retrieve_summary_context", &rag_chat::retrieve_summary_context>(
          ipc::key("query"), ipc::key("limit")),
      ipc::async<"check_similar_decisions", &rag_chat::check_similar_decisions>(
          ipc::key("meetingId"), ipc::key("query"), ipc::key("similarityThreshold"),
          ipc::key("limit")),
      ipc::async<"search_decisions", &rag_chat::search_decisions>(
          ipc::key("query"), ipc::key("speakerId"), ipc::key("similarityThreshold"),
          ipc::key("limit")),
      ipc::async<"get_speaker_history", &rag_chat::get_speaker_history>(ipc::key("speakerId"),
                                                                        ipc::key("limit")),
      ipc::async<"retrieve_speaker_history_preamble", &rag_chat::retrieve_speaker_history_preamble>(
          ipc::key("speakerId"), ipc::key("currentMeetingId"), ipc::key("limit")),
      ipc::async<"store_meeting_summary", &rag_chat::store_meeting_summary>(
          ipc::key("conversationId"), ipc::key("summary")),
      ipc::async<"get_meeting_conversations", &rag_chat::get_meeting_conversations>(
          ipc::key("meetingId"), ipc::key("limit"), ipc::key("entryTypes")),
      // The accounts table of the shared database.
      ipc::sync<"create_or_update_user", &db::users::commands::create_or_update_user>(
          ipc::key("user")),
      ipc::sync<"get_user_by_google_id", &db::users::commands::get_user_by_google_id>(
          ipc::key("googleId")),
      ipc::sync<"migrate_user_from_keychain", &db::users::commands::migrate_user_from_keychain>(
          ipc::key("userProfile")),
      // Click-through and capture hiding.
      ipc::sync<"set_main_hit_shapes", &window::click_through::set_main_hit_shapes>(
          ipc::injected, ipc::key("shapes"), ipc::key("scale")),
      ipc::sync<"sync_main_click_through", &window::click_through::sync_main_click_through>(
          ipc::injected),
      ipc::sync<"get_assist_windows_detectable", &window::commands::get_assist_windows_detectable>(
          ipc::injected),
      ipc::sync<"set_assist_windows_detectable", &window::commands::set_assist_windows_detectable>(
          ipc::injected, ipc::injected, ipc::key("detectable")),
      // Global shortcuts.
      ipc::sync<"update_shortcuts", &shortcuts::commands::update_shortcuts>(
          ipc::injected, ipc::injected, ipc::injected, ipc::injected, ipc::key("config")),
      ipc::sync<"get_persisted_shortcuts", &shortcuts::commands::get_persisted_shortcuts>(),
      ipc::sync<"validate_shortcut_key", &shortcuts::commands::validate_shortcut_key>(
          ipc::key("key")),
      ipc::sync<"get_registered_shortcuts", &shortcuts::commands::get_registered_shortcuts>(
          ipc::injected),
      ipc::sync<"check_shortcuts_registered", &shortcuts::commands::check_shortcuts_registered>(
          ipc::injected),
      ipc::sync<"set_always_on_top", &shortcuts::commands::set_always_on_top>(ipc::injected,
                                                                              ipc::key("enabled")),
      ipc::sync<"set_app_icon_visibility", &shortcuts::commands::set_app_icon_visibility>(
          ipc::injected, ipc::key("visible")),
      // Screen capture.
      ipc::async<"start_screen_capture", &capture::area::start_screen_capture>(ipc::injected,
                                                                               ipc::injected),
      ipc::async<"capture_selected_area", &capture::area::capture_selected_area>(
          ipc::injected, ipc::injected, ipc::key("coords"), ipc::key("monitorIndex")),
      ipc::sync<"close_overlay_window", &capture::area::close_overlay_window>(ipc::injected,
                                                                              ipc::injected),
      ipc::async<"capture_to_base64", &capture::screenshot::capture_to_base64>(
          ipc::injected, ipc::injected, ipc::injected),
      // The signed-in user's database.
      ipc::async<"ensure_user_brisvale_db", &udb::connection_commands::ensure_user_brisvale_db>(),
      ipc::async<"db_check_writable", &udb::connection_commands::db_check_writable>(),
      ipc::async<"warm_user_read_conn", &udb::connection_commands::warm_user_read_conn>(),
      ipc::sync<"persistence_log_event", &udb::plog_commands::persistence_log_event>(
          ipc::key("eventName"), ipc::key("class"), ipc::key("detail")),
      // Unsaved meetings.
      ipc::async<"spool_save_conversation", &udb::spool_commands::spool_save_conversation>(
          ipc::key("conversation"), ipc::key("reason")),
      ipc::async<"spool_status", &udb::spool_commands::spool_status>(ipc::key("conversationId")),
      ipc::async<"spool_export_transcript", &udb::spool_commands::spool_export_transcript>(
          ipc::injected, ipc::key("conversationId")),
      ipc::async<"pick_transcript_file", &udb::spool_commands::pick_transcript_file>(ipc::injected),
      // Page events (the bus's own commands; the grants check covers them).
      ipc::event_commands::emit_row,
      ipc::event_commands::emit_to_row,
      // The window plugin's window list and self-destroy, and notification permission.
      ipc::sync<"plugin:window|get_all_windows", &window::plugin_window::get_all_windows>(
          ipc::injected),
      ipc::sync<"plugin:window|destroy", &window::plugin_window::destroy>(
          ipc::injected, ipc::injected, ipc::key("label")),
      ipc::sync<"plugin:notification|is_permission_granted",
                &platform::desktop::notification_permission::is_permission_granted>(),
      ipc::sync<"plugin:notification|request_permission",
                &platform::desktop::notification_permission::request_permission>(),
      // Deep links.
      ipc::sync<"plugin:deep-link|get_current", &platform::desktop::deep_link::get_current>(
          ipc::injected),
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
      // The ordered PCM channel.
      ipc::sync<"register_audio_pcm_channel", &aipc::register_audio_pcm_channel>(
          ipc::injected, ipc::injected, ipc::injected, ipc::key("channel")),
      ipc::sync<"ack_audio_pcm_batch", &aipc::ack_audio_pcm_batch>(
          ipc::injected, ipc::key("registrationId"), ipc::key("lastSequence")),
      ipc::sync<"unregister_audio_pcm_channel", &aipc::unregister_audio_pcm_channel>(
          ipc::injected, ipc::injected, ipc::key("registrationId")),
      ipc::sync<"disable_audio_pcm_channel", &aipc::disable_audio_pcm_channel>(
          ipc::injected, ipc::key("registrationId")),
      // Voice-activity settings and capture status.
      ipc::async<"get_vad_config", &astate::get_vad_config>(ipc::injected),
      ipc::async<"update_vad_config", &astate::update_vad_config>(ipc::injected,
                                                                  ipc::key("config")),
      ipc::async<"get_capture_status", &astate::get_capture_status>(ipc::injected),
      ipc::sync<"dev_e2e_screen_off", &astate::dev_e2e_screen_off>(),
      // Audio devices and system-audio access.
      ipc::async<"list_audio_devices", &adevice::list_audio_devices>(),
      ipc::sync<"get_audio_sample_rate", &adevice::get_audio_sample_rate>(),
      ipc::sync<"check_system_audio_access", &adevice::check_system_audio_access>(),
      ipc::async<"request_system_audio_access", &adevice::request_system_audio_access>(),
      // Microphone access.
      ipc::async<"check_microphone_access", &maccess::check_microphone_access>(),
      ipc::async<"open_microphone_privacy_settings", &maccess::open_microphone_privacy_settings>(),
      // Microphone capture.
      ipc::async<"start_mic_capture", &mlife::start_mic_capture>(ipc::injected, ipc::injected,
                                                                 ipc::injected),
      ipc::async<"wait_mic_first_audio", &mlife::wait_mic_first_audio>(ipc::injected),
      ipc::async<"stop_mic_capture", &mlife::stop_mic_capture>(ipc::injected),
      // System-audio capture.
      ipc::async<"start_system_audio_capture", &acapture::start_system_audio_capture>(
          ipc::injected, ipc::injected, ipc::injected, ipc::key("vadConfig"), ipc::key("deviceId")),
      ipc::async<"stop_system_audio_capture", &acapture::stop_system_audio_capture>(ipc::injected,
                                                                                    ipc::injected),
      ipc::async<"manual_stop_continuous", &acapture::manual_stop_continuous>(ipc::injected),
      // Audio diagnostics.
      ipc::sync<"log_capture_pause_event", &adiag::log_capture_pause_event>(
          ipc::key("state"), ipc::key("capturing"), ipc::key("activeSource"),
          ipc::key("queuedJobs"), ipc::key("bufferedFrames"), ipc::key("droppedMicChunks"),
          ipc::key("droppedSpeakerChunks"), ipc::key("pausedMs")),
      ipc::sync<"log_audio_thread_health_event", &adiag::log_audio_thread_health_event>(
          ipc::key("event"), ipc::key("failureCode"), ipc::key("batchId"), ipc::key("queueWaitMs"),
          ipc::key("workerProcessingMs"), ipc::key("workerCallbackDelayMs"),
          ipc::key("sttHandoffMs"), ipc::key("metadataMs"), ipc::key("totalPipelineMs"),
          ipc::key("frames"), ipc::key("samples")),
      ipc::sync<"log_audio_pipeline_health_event", &adiag::log_audio_pipeline_health_event>(
          ipc::key("component"), ipc::key("event"), ipc::key("source"), ipc::key("count"),
          ipc::key("frames"), ipc::key("durationMs"), ipc::key("ageMs"), ipc::key("speechFrames"),
          ipc::key("enqueuedJobs"), ipc::key("dispatchedJobs"), ipc::key("completedJobs"),
          ipc::key("textJobs"), ipc::key("emptyJobs")),
      ipc::sync<"log_transcription_startup_event", &adiag::log_transcription_startup_event>(
          ipc::key("stage"), ipc::key("elapsedMs"), ipc::key("source"), ipc::key("audioAgeMs")),
      ipc::sync<"log_audio_frontend_event", &adiag::log_audio_frontend_event>(
          ipc::key("event"), ipc::key("source"), ipc::key("reason"), ipc::key("code"),
          ipc::key("count"), ipc::key("elapsedMs"), ipc::key("attempt")),
      ipc::sync<"export_audio_diagnostics", &adiag::export_audio_diagnostics>(),
      // Speaker verification and voiceprints.
      ipc::async<"init_speaker_verification", &svc::init_speaker_verification>(),
      ipc::sync<"is_speaker_verification_ready", &svc::is_speaker_verification_ready>(),
      ipc::sync<"reset_speaker_audio_buffer", &svc::reset_speaker_audio_buffer>(),
      ipc::sync<"cancel_speaker_enrollment", &svc::cancel_speaker_enrollment>(),
      ipc::async<"verify_speaker", &svc::verify_speaker>(ipc::injected, ipc::key("audioBase64")),
      ipc::async<"verify_speaker_buffered", &svc::verify_speaker_buffered>(ipc::injected,
                                                                           ipc::key("audioBase64")),
      ipc::async<"confirm_speaker", &svc::confirm_speaker>(ipc::injected, ipc::key("speakerId"),
                                                           ipc::key("audioBase64")),
      ipc::async<"enroll_speaker", &svc::enroll_speaker>(ipc::injected, ipc::key("name"),
                                                         ipc::key("audioBase64")),
      ipc::async<"enroll_speaker_from_file", &svc::enroll_speaker_from_file>(
          ipc::injected, ipc::key("path"), ipc::key("name")),
      ipc::async<"enroll_speaker_from_buffer", &svc::enroll_speaker_from_buffer>(ipc::injected,
                                                                                 ipc::key("name")),
      ipc::async<"finalize_speaker_enrollment", &svc::finalize_speaker_enrollment>(
          ipc::injected, ipc::key("decision"), ipc::key("candidateId")),
      ipc::async<"get_speakers", &svc::get_speakers>(ipc::injected),
      ipc::async<"update_speaker_name", &svc::update_speaker_name>(
          ipc::injected, ipc::key("speakerId"), ipc::key("newName")),
      ipc::async<"delete_speaker", &svc::delete_speaker>(ipc::injected, ipc::key("speakerId")),
      ipc::async<"clear_speakers", &svc::clear_speakers>(ipc::injected),
      ipc::async<"merge_speakers", &svc::merge_speakers>(ipc::injected, ipc::key("fromId"),
                                                         ipc::key("intoId")),
      ipc::async<"list_staged_clusters", &svc::list_staged_clusters>(ipc::injected,
                                                                     ipc::key("conversationId")),
      ipc::async<"claim_cluster_speaker", &svc::claim_cluster_speaker>(
          ipc::injected, ipc::key("conversationId"), ipc::key("clusterId"), ipc::key("name"),
          ipc::key("asNewPerson")),
      // AI requests.
      ipc::async<"chat_stream_response", &api::chat::chat_stream_response_command>(
          ipc::injected, ipc::injected, ipc::key("requestId"), ipc::key("userMessage"),
          ipc::key("systemPrompt"), ipc::key("imageBase64"), ipc::key("history"), ipc::key("mode"),
          ipc::key("meetingMode"), ipc::key("customModePrompt"), ipc::key("speakerName"),
          ipc::key("speakerId"), ipc::key("transcript"), ipc::key("relevantContext"),
          ipc::key("screenContext"), ipc::key("contextIntent"), ipc::key("contextPlan"),
          ipc::key("evidencePack"), ipc::key("attachedFiles"), ipc::key("unifiedMeetingContext"),
          ipc::key("customSystemPrompt"), ipc::key("isOperationChat"), ipc::key("action"),
          ipc::key("outputLanguage"), ipc::key("conversationId"), ipc::key("responseContext"),
          ipc::key("transcriptRevision"), ipc::key("contextMessageCount"), ipc::key("userProfile")),
      ipc::sync<"cancel_chat_stream_response", &api::chat::cancel_chat_stream_response_command>(
          ipc::injected, ipc::key("requestId")),
      ipc::async<"agent_step", &api::chat::agent_step_command>(
          ipc::key("messages"), ipc::key("tools"), ipc::key("system"), ipc::key("maxTokens"),
          ipc::key("reasoningEffort"), ipc::key("sessionScope"), ipc::key("deadlineMs"),
          ipc::key("requestId")),
      ipc::async<"cancel_agent_step", &api::chat::cancel_agent_step_command>(ipc::key("requestId")),
      ipc::async<"fetch_image_as_base64", &api::client::image::fetch_image_as_base64>(
          ipc::key("url")),
      ipc::async<"understand_image_mcp", &mcp::understand_image_mcp>(ipc::key("imageBase64"),
                                                                     ipc::key("prompt")),
      ipc::async<"transcribe_audio", &api::requests::transcribe_audio>(ipc::key("audioBase64")),
      ipc::async<"check_backend_health", &api::requests::check_backend_health>(),
      ipc::async<"check_stt_health", &api::requests::check_stt_health>(),
      ipc::async<"submit_meeting_feedback", &api::requests::submit_meeting_feedback>(
          ipc::key("conversationId"), ipc::key("helpfulness"), ipc::key("accuracy"),
          ipc::key("relevance"), ipc::key("speed"), ipc::key("comment")),
      ipc::async<"get_activity", &api::requests::get_activity>(),
      ipc::async<"create_system_prompt", &api::requests::create_system_prompt>(
          ipc::key("userPrompt")),
      ipc::async<"fetch_models", &api::requests::fetch_models>(),
      ipc::async<"update_user_avatar_image", &api::profile::update_user_avatar_image>(
          ipc::injected, ipc::key("imageBytes"), ipc::key("filename"), ipc::key("mimeType")),
      ipc::async<"update_user_display_name", &api::profile::update_user_display_name>(
          ipc::injected, ipc::key("displayName")),
      ipc::async<"remove_user_avatar", &api::profile::remove_user_avatar>(ipc::injected),
      ipc::async<"get_user_preferences", &api::profile::get_user_preferences>(),
      ipc::async<"update_user_preferences", &api::profile::update_user_preferences>(
          ipc::key("transcriptionLanguage"), ipc::key("outputLanguage")),
      ipc::async<"get_analytics_config", &api::profile::get_analytics_config>(),
      ipc::async<"get_calendar_events", &calendar::get_calendar_events>(),
      ipc::async<"create_calendar_event", &calendar::create_calendar_event>(ipc::key("eventData")),
      ipc::async<"delete_calendar_event", &calendar::delete_calendar_event>(ipc::key("eventId")),
      ipc::async<"compact_live_meeting_context", &api::chat::compact_live_meeting_context_command>(
          ipc::key("kind"), ipc::key("existingSummary"), ipc::key("items")),
  };
};

// The handler for the application's commands: ipc::router's guard, access check
// and timing around these rows.
platform::desktop::InvokeHandler make_invoke_handler(const ipc::router::Options& options);

// The first argument error of a recorded call read against these rows, without
// running it; nothing when no row has its name.
std::optional<Status> check_recorded_arguments(const platform::desktop::Invocation& call);

}  // namespace runtime::command_table
