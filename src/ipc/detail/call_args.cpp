#include "ipc/detail/call_args.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "core/async_failure.h"

namespace ipc::detail {
namespace {

// The key a channel reference is written under by the page's bridge.
constexpr std::string_view channel_id_key = "__channel";

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

CallArgs::CallArgs(std::string_view command, const platform::desktop::Invocation& call)
    : command_(command), call_(call) {}

CallArgs::~CallArgs() = default;

Result<std::optional<core::json::Value>> CallArgs::find(std::string_view key) {
  const auto* text = std::get_if<std::string>(&call_.payload);
  if (text == nullptr) return error(bytes_payload_text(command_, key));
  if (!parsed_) {
    parsed_ = true;
    if (!is_blank(*text)) {
      Result<core::json::Document> parsed = core::json::parse(*text);
      if (parsed.has_value()) {
        document_.emplace(std::move(parsed).value());
      } else {
        parse_error_ = std::move(parsed).error();
      }
    }
  }
  if (!parse_error_.empty()) return error(invalid_args_text(command_, key, parse_error_));
  if (!document_) return std::optional<core::json::Value>();
  const core::json::Value root = document_->root();
  if (root.kind() != core::json::Kind::object) return std::optional<core::json::Value>();
  if (root.is_duplicate(key)) {
    return error(invalid_args_text(command_, key, core::json::duplicate_field(key)));
  }
  return root.find(key);
}

Result<std::shared_ptr<platform::desktop::Channel>> CallArgs::channel(std::string_view key) {
  BV_ASSIGN_OR_RETURN(const std::optional<core::json::Value> value, find(key));
  if (!value) return error(missing_key_text(command_, key));
  if (value->kind() != core::json::Kind::object) {
    return error(
        invalid_args_text(command_, key, core::json::invalid_type(*value, "a channel reference")));
  }
  const std::optional<core::json::Value> id_value = value->find(channel_id_key);
  if (!id_value) {
    return error(invalid_args_text(command_, key, core::json::missing_field(channel_id_key)));
  }
  Result<std::uint64_t> id = core::json::read<std::uint64_t>(*id_value);
  if (!id.has_value()) return error(invalid_args_text(command_, key, id.error()));
  std::shared_ptr<platform::desktop::Channel> channel;
  if (call_.open_channel) channel = call_.open_channel(*id);
  if (channel == nullptr) {
    return error(
        invalid_args_text(command_, key, core::json::invalid_value(*id_value, "an open channel")));
  }
  return channel;
}

PendingReply::PendingReply(std::shared_ptr<platform::desktop::Reply> reply)
    : reply_(std::move(reply)) {}

PendingReply::~PendingReply() {
  if (reply_ != nullptr) reply_->reject(std::string(core::async::task_cancelled_text));
}

void PendingReply::json(std::string json_text) {
  if (auto reply = std::exchange(reply_, nullptr)) reply->json(std::move(json_text));
}

void PendingReply::bytes(std::vector<std::uint8_t> body) {
  if (auto reply = std::exchange(reply_, nullptr)) reply->bytes(std::move(body));
}

void PendingReply::reject(std::string text) {
  if (auto reply = std::exchange(reply_, nullptr)) reply->reject(std::move(text));
}

}  // namespace ipc::detail
