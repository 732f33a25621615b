// The AI chat stream: the chat request's body, the reading of the back end's
// server-sent events and the paced delivery of the answer to the interface as
// `chat_stream_metadata`, `chat_stream_chunk` and `chat_stream_complete` events,
// and the whole command that ties them together with the cancellation registry.
//
// chat_stream_response(), in order: register the request id (registry.h); build
// the body; log the transcript's length; take the back-end base URL; fetch the
// bearer token and send, each raced against the request's cancellation ("Chat
// request cancelled"); then read the response:
//   status outside 200..299    the back end's error text (net_error::server_error_text),
//                              no event
//   each "data: " item         its `brisvale_metadata` object as chat_stream_metadata;
//                              its `choices[0].delta.content` appended to the answer and
//                              emitted word by word as chat_stream_chunk, with
//                              api_helpers::stream_pause() between the words
//   "data: [DONE]"             the rest of that network piece is dropped
//   the body ends, or a cancel arrives while waiting for it
//                              chat_stream_complete; the answer is the result
//   a cancel during a pause, or found set when a piece or a read error arrives
//                              "Chat request cancelled", no completion
//   a read error               "Stream error: {the HTTP client's description}"
//   a line over 1 MiB, an answer over 32 MiB
//                              "Stream error: stream line longer than 1048576 bytes",
//                              "Stream error: answer longer than 33554432 bytes"
// The permit is released on every path, so the id may be used again at once.
//
// Threads: one task per call, on the async runtime; events are emitted from that
// task in order. A cancel from any thread wakes whichever wait the task is in.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/chat/registry.h"
#include "api/chat/sse.h"
#include "core/http_stream.h"
#include "core/result.h"

namespace api::chat {

inline constexpr std::string_view metadata_event = "chat_stream_metadata";
inline constexpr std::string_view chunk_event = "chat_stream_chunk";
inline constexpr std::string_view complete_event = "chat_stream_complete";

// The answer may grow to this many bytes; a stream that sends more is ended.
inline constexpr std::size_t max_answer_bytes = 32 * 1024 * 1024;

// The command's arguments besides the request id; absent ones are nothing.
struct ChatStreamArgs {
  std::string user_message;
  std::optional<std::string> system_prompt;
  std::optional<nlohmann::json> image_base64;
  std::optional<std::string> history;
  std::optional<std::string> mode;
  std::optional<std::string> meeting_mode;
  std::optional<std::string> custom_mode_prompt;
  std::optional<std::string> speaker_name;
  std::optional<std::string> speaker_id;
  std::optional<std::string> transcript;
  std::optional<std::string> relevant_context;
  std::optional<std::string> screen_context;
  std::optional<std::string> context_intent;
  std::optional<std::string> context_plan;
  std::optional<std::string> evidence_pack;
  std::optional<std::string> attached_files;
  std::optional<bool> unified_meeting_context;
  std::optional<std::string> custom_system_prompt;
  std::optional<bool> is_operation_chat;
  std::optional<std::string> action;
  std::optional<std::string> output_language;
  std::optional<std::string> conversation_id;
  std::optional<nlohmann::json> response_context;
  std::optional<std::string> transcript_revision;
  std::optional<std::uint64_t> context_message_count;
  std::optional<nlohmann::json> user_profile;
};

// The request body: 27 members in ascending order of their names, all present
// (null for what was not given; `provider` always null).
std::string chat_request_body(const ChatStreamArgs& args);

// Delivers one event to the interface; fails with the desktop's error text.
using Emit = std::function<Status(std::string_view event, std::string payload_json)>;
// Waits between the words of a delta; unset: a timer on the task's executor.
using Pause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

struct ReaderOptions {
  Pause pause;
  std::size_t line_limit = max_line_bytes;
  std::size_t answer_limit = max_answer_bytes;
};

// Part of the command after the response head arrived (see the header comment).
boost::asio::awaitable<Result<std::string>> read_chat_stream(core::http_stream::Response response,
                                                             const ChatStreamPermit& permit,
                                                             Emit emit, ReaderOptions options = {});

// The whole command.
boost::asio::awaitable<Result<std::string>> chat_stream_response(
    std::shared_ptr<ChatStreamCancellationRegistry> cancellation, std::string request_id,
    ChatStreamArgs args, Emit emit, ReaderOptions options = {});

}  // namespace api::chat
