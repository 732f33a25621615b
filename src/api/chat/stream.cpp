#include "api/chat/stream.h"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>
#include <variant>

#include "api/client/backend_access.h"
#include "api/client/chat.h"
#include "api_helpers/streaming_split.h"
#include "core/json.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace api::chat {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using core::http_stream::Response;

boost::asio::awaitable<void> timer_pause(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

std::string event_payload(std::string_view request_id, std::string_view key,
                          const nlohmann::json* tree, std::string_view text) {
  core::json::Writer writer;
  writer.begin_object();
  writer.key("requestId");
  writer.string(request_id);
  if (!key.empty()) {
    writer.key(key);
    if (tree != nullptr) {
      writer.tree(*tree);
    } else {
      writer.string(text);
    }
  }
  writer.end_object();
  return writer.take();
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value.has_value() ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The text of a delta, when the item carries one.
std::optional<std::string_view> delta_content(core::json::Value item) {
  const std::optional<core::json::Value> choices = item.find("choices");
  if (!choices || choices->kind() != core::json::Kind::array || choices->size() == 0) {
    return std::nullopt;
  }
  const std::optional<core::json::Value> delta = choices->at(0).find("delta");
  if (!delta) return std::nullopt;
  const std::optional<core::json::Value> content = delta->find("content");
  if (!content || content->kind() != core::json::Kind::string) return std::nullopt;
  return content->as_string();
}

// One reading of the stream; its members live in the command's task.
class Reader {
 public:
  Reader(const ChatStreamPermit& permit, Emit emit, ReaderOptions options)
      : permit_(permit),
        emit_(std::move(emit)),
        options_(std::move(options)),
        lines_(options_.line_limit) {
    if (!options_.pause) options_.pause = &timer_pause;
  }

  boost::asio::awaitable<Result<std::string>> run(Response response) {
    const std::shared_ptr<CancelFlag> flag = permit_.watcher();
    for (;;) {
      auto next = response.next();
      auto cancelled = wait_for_chat_cancellation(flag);
      std::variant<core::http_stream::Outcome<std::optional<std::string>>, std::monostate> raced =
          co_await (std::move(next) || std::move(cancelled));
      if (raced.index() == 1) break;
      auto& piece = std::get<0>(raced);
      if (piece.has_value() && !piece->has_value()) break;  // the body ended
      if (permit_.is_cancelled()) co_return error(std::string(request_cancelled_text));
      if (!piece.has_value()) co_return error("Stream error: " + piece.error().describe());
      Result<std::vector<std::string>> lines = lines_.feed(**piece);
      if (!lines.has_value()) co_return error("Stream error: " + lines.error());
      for (const std::string& line : *lines) {
        std::string_view payload;
        const LineKind kind = classify_line(line, payload);
        if (kind == LineKind::skip) continue;
        if (kind == LineKind::done) break;
        Status handled = co_await handle_item(payload);
        if (!handled.has_value()) co_return error(std::move(handled).error());
      }
    }
    if (Status done = emit_(complete_event, event_payload(permit_.request_id(), {}, nullptr, {}));
        !done.has_value()) {
      co_return error("Failed to emit chat stream completion: " + done.error());
    }
    co_return std::move(answer_);
  }

 private:
  boost::asio::awaitable<Status> handle_item(std::string_view payload) {
    Result<core::json::Document> parsed = core::json::parse(payload);
    if (!parsed.has_value()) co_return Status{};
    const core::json::Value item = parsed->root();
    if (item.kind() != core::json::Kind::object) co_return Status{};
    if (const std::optional<core::json::Value> metadata = item.find("brisvale_metadata");
        metadata && metadata->kind() == core::json::Kind::object) {
      std::string event = event_payload(permit_.request_id(), "metadata", &metadata->raw(), {});
      if (Status sent = emit_(metadata_event, std::move(event)); !sent.has_value()) {
        co_return error("Failed to emit chat stream metadata: " + sent.error());
      }
    }
    const std::optional<std::string_view> content = delta_content(item);
    if (!content) co_return Status{};
    if (content->size() > options_.answer_limit - answer_.size()) {
      co_return error(
          fmt::format("Stream error: answer longer than {} bytes", options_.answer_limit));
    }
    answer_.append(*content);
    const std::vector<std::string> pieces = api_helpers::split_for_streaming(*content);
    const std::chrono::milliseconds pause = api_helpers::stream_pause(pieces.size());
    const std::shared_ptr<CancelFlag> flag = permit_.watcher();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string event = event_payload(permit_.request_id(), "chunk", nullptr, pieces[i]);
      if (Status sent = emit_(chunk_event, std::move(event)); !sent.has_value()) {
        co_return error("Failed to emit chat stream chunk: " + sent.error());
      }
      if (i + 1 == pieces.size() || pause.count() == 0) continue;
      auto waited = options_.pause(pause);
      auto cancelled = wait_for_chat_cancellation(flag);
      std::variant<std::monostate, std::monostate> raced =
          co_await (std::move(waited) || std::move(cancelled));
      if (raced.index() == 1) co_return error(std::string(request_cancelled_text));
    }
    co_return Status{};
  }

  const ChatStreamPermit& permit_;
  Emit emit_;
  ReaderOptions options_;
  SseLines lines_;
  std::string answer_;
};

}  // namespace

std::string chat_request_body(const ChatStreamArgs& a) {
  // nlohmann's object keeps its members in ascending byte order of their names.
  nlohmann::json body = nlohmann::json::object();
  body["user_message"] = a.user_message;
  body["system_prompt"] = or_null(a.system_prompt);
  body["image_base64"] = or_null(a.image_base64);
  body["history"] = or_null(a.history);
  body["mode"] = or_null(a.mode);
  body["meeting_mode"] = or_null(a.meeting_mode);
  body["custom_mode_prompt"] = or_null(a.custom_mode_prompt);
  body["speaker_name"] = or_null(a.speaker_name);
  body["speaker_id"] = or_null(a.speaker_id);
  body["transcript"] = or_null(a.transcript);
  body["relevant_context"] = or_null(a.relevant_context);
  body["screen_context"] = or_null(a.screen_context);
  body["context_intent"] = or_null(a.context_intent);
  body["context_plan"] = or_null(a.context_plan);
  body["evidence_pack"] = or_null(a.evidence_pack);
  body["attached_files"] = or_null(a.attached_files);
  body["unified_meeting_context"] = or_null(a.unified_meeting_context);
  body["custom_system_prompt"] = or_null(a.custom_system_prompt);
  body["is_operation_chat"] = or_null(a.is_operation_chat);
  body["action"] = or_null(a.action);
  body["output_language"] = or_null(a.output_language);
  body["conversation_id"] = or_null(a.conversation_id);
  body["response_context"] = or_null(a.response_context);
  body["transcript_revision"] = or_null(a.transcript_revision);
  body["context_message_count"] = or_null(a.context_message_count);
  body["user_profile"] = or_null(a.user_profile);
  body["provider"] = nullptr;
  core::json::Writer writer;
  writer.tree(body);
  return writer.take();
}

boost::asio::awaitable<Result<std::string>> read_chat_stream(Response response,
                                                             const ChatStreamPermit& permit,
                                                             Emit emit, ReaderOptions options) {
  if (!core::http_client::is_success(response.status())) {
    const int status = response.status();
    core::http_stream::Outcome<std::string> body = co_await response.read_rest();
    std::optional<std::string_view> text;
    if (body.has_value()) text = *body;
    co_return error(net_error::server_error_text(status, text));
  }
  Reader reader(permit, std::move(emit), std::move(options));
  co_return co_await reader.run(std::move(response));
}

boost::asio::awaitable<Result<std::string>> chat_stream_response(
    std::shared_ptr<ChatStreamCancellationRegistry> cancellation, std::string request_id,
    ChatStreamArgs args, Emit emit, ReaderOptions options) {
  Result<ChatStreamPermit> permit = cancellation->start(request_id);
  if (!permit.has_value()) co_return error(std::move(permit).error());
  std::string body = chat_request_body(args);
  logging::write("[LLM Transcript RS] chat_stream_response transcript_len={}",
                 args.transcript ? args.transcript->size() : 0);
  Result<std::string> base = api::client::backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  std::string url = *base + std::string(api::client::chat::chat_stream_path);
  const std::shared_ptr<CancelFlag> flag = permit->watcher();

  auto token_fetch = api::client::backend_access::access_token();
  auto token_cancel = wait_for_chat_cancellation(flag);
  std::variant<api::client::backend_access::TokenResult, std::monostate> token =
      co_await (std::move(token_fetch) || std::move(token_cancel));
  if (token.index() == 1) co_return error(std::string(request_cancelled_text));
  auto& access = std::get<0>(token);
  if (!access.has_value()) co_return error(access.error().display());

  auto send = api::client::chat::send_chat_stream_request(std::move(url), std::move(*access),
                                                          std::move(body));
  auto send_cancel = wait_for_chat_cancellation(flag);
  std::variant<core::http_stream::Outcome<Response>, std::monostate> sent =
      co_await (std::move(send) || std::move(send_cancel));
  if (sent.index() == 1) co_return error(std::string(request_cancelled_text));
  auto& response = std::get<0>(sent);
  if (!response.has_value()) {
    logging::write("[chat] stream send failed: {}", response.error().describe());
    co_return error(net_error::friendly_reqwest_error(response.error()));
  }
  co_return co_await read_chat_stream(std::move(*response), *permit, std::move(emit),
                                      std::move(options));
}

}  // namespace api::chat
