/*
 * Turns flat argument lists into calls on the chat stream and the client context functions, and
 * passes their results back unchanged. The two wide commands first gather their arguments into a
 * struct; the others forward them directly. A chat stream and its cancel meet in a registry that
 * the caller supplies, while an agent step and its cancel both use the one from agent_steps(). In
 * both pairs the request id names the work to cancel.
 */
#include "api/chat/chat_commands.h"

#include <utility>

#include "api/chat/stream.h"
#include "api/client/context.h"
#include "platform/desktop/desktop.h"

namespace api::chat {

// Parameters are taken by value because an awaitable starts only when it is awaited: the coroutine
// frame then owns them across each suspension, where a reference could outlive its object.
boost::asio::awaitable<Result<std::string>> chat_stream_response_command(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<ChatStreamCancellationRegistry> cancellation, std::string request_id,
    std::string user_message, OptText system_prompt, OptValue image_base64, OptText history,
    OptText mode, OptText meeting_mode, OptText custom_mode_prompt, OptText speaker_name,
    OptText speaker_id, OptText transcript, OptText relevant_context, OptText screen_context,
    OptText context_intent, OptText context_plan, OptText evidence_pack, OptText attached_files,
    std::optional<bool> unified_meeting_context, OptText custom_system_prompt,
    std::optional<bool> is_operation_chat, OptText action, OptText output_language,
    OptText conversation_id, OptValue response_context, OptText transcript_revision,
    std::optional<std::uint64_t> context_message_count, OptValue user_profile) {
  // Many neighbouring parameters share the type OptText, so two swapped at a call site still
  // compile. Assigning the fields by name keeps this side independent of the struct's field order.
  ChatStreamArgs args;
  args.user_message = std::move(user_message);
  args.system_prompt = std::move(system_prompt);
  args.image_base64 = std::move(image_base64);
  args.history = std::move(history);
  args.mode = std::move(mode);
  args.meeting_mode = std::move(meeting_mode);
  args.custom_mode_prompt = std::move(custom_mode_prompt);
  args.speaker_name = std::move(speaker_name);
  args.speaker_id = std::move(speaker_id);
  args.transcript = std::move(transcript);
  args.relevant_context = std::move(relevant_context);
  args.screen_context = std::move(screen_context);
  args.context_intent = std::move(context_intent);
  args.context_plan = std::move(context_plan);
  args.evidence_pack = std::move(evidence_pack);
  args.attached_files = std::move(attached_files);
  args.unified_meeting_context = unified_meeting_context;
  args.custom_system_prompt = std::move(custom_system_prompt);
  args.is_operation_chat = is_operation_chat;
  args.action = std::move(action);
  args.output_language = std::move(output_language);
  args.conversation_id = std::move(conversation_id);
  args.response_context = std::move(response_context);
  args.transcript_revision = std::move(transcript_revision);
  args.context_message_count = context_message_count;
  args.user_profile = std::move(user_profile);
  // Capturing the shared pointer by value keeps the desktop object alive for as long as the
  // callback or a copy of it exists. The Status of each emit goes back to the streaming code.
  Emit emit = [app](std::string_view event, std::string payload) -> Status {
    return app->emit(event, std::move(payload));
  };
  // The caller must keep the request id and hand the same registry to the cancel command, since
  // those two are all it has to find this stream.
  co_return co_await chat_stream_response(std::move(cancellation), std::move(request_id),
                                          std::move(args), std::move(emit));
}

boost::asio::awaitable<Result<nlohmann::json>> agent_step_command(
    nlohmann::json messages, OptValue tools, OptText system,
    std::optional<std::uint32_t> max_tokens, OptText reasoning_effort, OptText session_scope,
    std::optional<std::uint64_t> deadline_ms, std::string request_id) {
  api::client::context::AgentStepArgs args;
  args.messages = std::move(messages);
  args.tools = std::move(tools);
  args.system = std::move(system);
  args.max_tokens = max_tokens;
  args.reasoning_effort = std::move(reasoning_effort);
  args.session_scope = std::move(session_scope);
  args.deadline_ms = deadline_ms;
  args.request_id = std::move(request_id);
  // The step gets the same agent_steps() accessor as the cancel command below, so neither takes a
  // registry parameter.
  co_return co_await api::client::context::agent_step(std::move(args),
                                                      api::client::context::agent_steps());
}

// As a coroutine this does nothing until awaited; calling it and dropping the result cancels
// nothing.
boost::asio::awaitable<Status> cancel_agent_step_command(std::string request_id) {
  co_return co_await api::client::context::cancel_agent_step(std::move(request_id),
                                                             api::client::context::agent_steps());
}

// Takes no request id, so neither cancel command here can name a running compaction.
boost::asio::awaitable<Result<std::string>> compact_live_meeting_context_command(
    std::string kind, OptText existing_summary, std::vector<std::string> items) {
  co_return co_await api::client::context::compact_live_meeting_context(
      std::move(kind), std::move(existing_summary), std::move(items));
}

// Unlike the agent step's cancel, this is a plain function that has done its work when it returns.
// The registry pointer is dereferenced without a test, so it must not be null.
Status cancel_chat_stream_response_command(
    std::shared_ptr<ChatStreamCancellationRegistry> cancellation, std::string request_id) {
  return cancel_chat_stream_response(*cancellation, request_id);
}

}  // namespace api::chat
