// The argument side of one IPC call (its payload, parsed on first use, and the
// caller's labels) and the reply side (answered exactly once). Used by the
// dispatch templates of ipc/command.h; each object belongs to the one
// call being dispatched, on the main thread or inside its async task.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/desktop/ipc.h"

namespace ipc::detail {

// "invalid args `<key>` for command `<command>`: <cause>".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view cause);
// "command <command> missing required key <key>".
std::string missing_key_text(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload".
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The keyed arguments of one call. Reading a key parses the JSON payload once;
// an empty payload counts as an empty object, and a payload that is not an
// object has no keys. Values taken from it live as long as the CallArgs.
class CallArgs {
 public:
  // `call` must outlive this object.
  CallArgs(std::string_view command, const platform::desktop::Invocation& call);
  ~CallArgs();
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;

  // The value under `key` (JSON null included), nothing when the key is absent,
  // or the call's error: a bytes payload, a payload that does not parse, a key
  // given twice.
  Result<std::optional<core::json::Value>> find(std::string_view key);

  // An IPC channel argument: {"__channel": <id>} under `key`, opened toward the
  // calling page.
  Result<std::shared_ptr<platform::desktop::Channel>> channel(std::string_view key);

  std::string_view command() const { return command_; }
  const platform::desktop::Invocation& call() const { return call_; }

 private:
  std::string_view command_;
  const platform::desktop::Invocation& call_;
  bool parsed_ = false;
  std::optional<core::json::Document> document_;
  std::string parse_error_;  // set when parsing failed
};

// The reply of one call, answered at most once. Destroyed unanswered (an async
// task dropped because the runtime shut down), it rejects the call with
// "task was cancelled" so that the page's promise does not hang.
class PendingReply {
 public:
  explicit PendingReply(std::shared_ptr<platform::desktop::Reply> reply);
  ~PendingReply();
  PendingReply(PendingReply&&) noexcept = default;
  PendingReply& operator=(PendingReply&&) = delete;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void json(std::string json_text);
  void bytes(std::vector<std::uint8_t> body);
  void reject(std::string text);

 private:
  std::shared_ptr<platform::desktop::Reply> reply_;  // null once answered
};

}  // namespace ipc::detail
