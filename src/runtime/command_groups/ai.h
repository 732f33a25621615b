// AI request, chat, profile and calendar commands: one row per command (see ipc/command.h for the
// row vocabulary). Compiled in its own file, command_groups/ai.cpp; runtime/command_table routes
// among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "api/chat/chat_commands.h"
#include "api/client/image.h"
#include "api/profile/profile_commands.h"
#include "api/requests/requests_commands.h"
#include "calendar/calendar.h"
#include "ipc/command.h"
#include "mcp/image_analysis.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {
struct AiCommands {
  static constexpr auto rows = std::tuple{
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

}  // namespace runtime::command_groups
