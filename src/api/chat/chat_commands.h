// The IPC command bodies of the AI chat, as the router's table calls them:
//   chat_stream_response         asynchronous; streams an answer (stream.h) and
//                                answers its whole text
//   cancel_chat_stream_response  synchronous; stops a stream by its request id
//                                (registry.h), null on success
//   agent_step                   asynchronous; one agent model step, the back end's
//                                reply unchanged (api/client/context.h)
//   cancel_agent_step            asynchronous; null on success
//   compact_live_meeting_context asynchronous; the new running summary
// The application handle and the registry are injected; events go to every
// window through the handle.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/chat/registry.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}

namespace api::chat {

using OptText = std::optional<std::string>;
using OptValue = std::optional<nlohmann::json>;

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
    std::optional<std::uint64_t> context_message_count, OptValue user_profile);

boost::asio::awaitable<Result<nlohmann::json>> agent_step_command(
    nlohmann::json messages, OptValue tools, OptText system,
    std::optional<std::uint32_t> max_tokens, OptText reasoning_effort, OptText session_scope,
    std::optional<std::uint64_t> deadline_ms, std::string request_id);

boost::asio::awaitable<Status> cancel_agent_step_command(std::string request_id);

boost::asio::awaitable<Result<std::string>> compact_live_meeting_context_command(
    std::string kind, OptText existing_summary, std::vector<std::string> items);

Status cancel_chat_stream_response_command(
    std::shared_ptr<ChatStreamCancellationRegistry> cancellation, std::string request_id);

}  // namespace api::chat
