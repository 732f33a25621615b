// The line protocol between the host and a Meeting Pi worker: one compact JSON
// object per line on the worker's standard input and output. This header holds
// the framing (encode_line, FrameReader), the id rule, the text cuts, the
// messages the host builds and the readers of the two reply bodies. Pure
// computation except FrameReader, which reads from whatever source it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace meeting_pi {

// Largest encoded message, either direction, before its line feed.
inline constexpr std::size_t max_frame_bytes = 33'554'432;

// Drops NUL, CR and LF, then keeps the first `count` characters.
std::string single_line_cut(std::string_view text, std::size_t count);
// Drops every control character (U+0000..U+001F, U+007F..U+009F), then keeps
// the first `count` characters.
std::string display_cut(std::string_view text, std::size_t count);

// A fresh random version-4 UUID, lower-case and hyphenated.
std::string random_uuid();
// Whether `id` is 1 to 128 of [A-Za-z0-9-.:_].
bool valid_protocol_id(std::string_view id);
// The "id" of a message, or "Meeting Pi protocol id is invalid".
Result<std::string> protocol_id(const nlohmann::json& message);

// The message as compact JSON (keys ascending) followed by a line feed, or
// "Could not encode Meeting Pi message" / "Meeting Pi message is too large".
Result<std::string> encode_line(const nlohmann::json& message);

nlohmann::json host_error(std::string_view id, std::string_view error);

struct PromptFields {
  std::string request_id;
  std::string prompt;
  std::optional<std::string> action;
  std::optional<std::string> user_instruction;
  std::optional<std::string> output_language;
  std::vector<std::string> images_base64;
  std::optional<std::string> user_name;
  std::optional<std::string> account_name;
};
nlohmann::json prompt_command(const PromptFields& fields);

struct SyncFields {
  std::uint64_t from_offset = 0;
  bool replace = false;
  std::vector<std::string> owned_event_ids;
  std::optional<std::string> workspace_root;
  std::optional<std::string> transcript_path;
  std::optional<std::string> project_root;
  bool setup_allowed = false;
};
// A sync message with a fresh UUID as its id.
nlohmann::json sync_command(const SyncFields& fields);

// An abort or end message: exactly "id" (fresh UUID) and "type".
nlohmann::json control_command(std::string_view type);

Result<std::string> parse_prompt_result(const nlohmann::json& reply);

struct MeetingPiSyncResult {
  std::uint64_t next_offset = 0;
  std::string revision;
  std::uint64_t context_chars = 0;
  bool setup_wanted = false;
  friend bool operator==(const MeetingPiSyncResult&, const MeetingPiSyncResult&) = default;
};
constexpr auto json_record(core::json::Tag<MeetingPiSyncResult>) {
  using core::json::field;
  return core::json::record<MeetingPiSyncResult>(
      "MeetingPiSyncResult", {.deny_unknown_fields = true, .accept_array = true},
      field<&MeetingPiSyncResult::next_offset>("nextOffset"),
      field<&MeetingPiSyncResult::revision>("revision"),
      field<&MeetingPiSyncResult::context_chars>("contextChars"),
      field<&MeetingPiSyncResult::setup_wanted>("setupWanted", {.default_if_missing = true}));
}
Result<MeetingPiSyncResult> parse_sync_result(const nlohmann::json& reply);

// Splits a byte stream into lines of at most max_frame_bytes (one CR before
// the LF removed), reading through `read_some` into an 8,192-byte buffer.
// read_some fills up to `size` bytes and answers the count (0 at the end of
// the stream) or an error. One reader per stream, on one thread.
class FrameReader {
 public:
  using ReadSome = std::function<Result<std::size_t>(char* data, std::size_t size)>;
  explicit FrameReader(ReadSome read_some, std::size_t limit = max_frame_bytes);

  // The next line; nothing at the end of the stream between lines; errors:
  // "Meeting Pi frame is too large", "Meeting Pi returned an incomplete
  // frame", "Could not read Meeting Pi output".
  Result<std::optional<std::string>> next();

 private:
  ReadSome read_some_;
  std::size_t limit_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace meeting_pi
