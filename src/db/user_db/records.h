// The meeting card records carried between the interface, the user's database
// and the MCP tools: a whole card with its chat messages (ChatConversationIO),
// one chat message (ChatMessageIO) and one row of the meetings list
// (ConversationSummaryIO). Their JSON forms are fixed: camelCase keys in field
// order; cards and messages read from objects or from arrays of field values and
// leave out the optional keys that hold none when written; list rows write every
// key, null for none.
//
// Pure computation except map_message, which reads the current row of a
// statement. Nothing blocks or keeps state.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace platform::sqlite {
class Statement;
}  // namespace platform::sqlite

namespace db::user_db::records {

struct ChatMessageIO {
  std::string id;
  std::string role;  // "user", "assistant" or "system"
  std::string content;
  std::int64_t timestamp = 0;  // Unix ms
  std::optional<nlohmann::json> attached_files;
  std::optional<std::string> source;  // "summary_chat", "meeting_assist", ...
  bool had_screenshot = false;
  bool operator==(const ChatMessageIO&) const = default;
};

constexpr auto json_record(core::json::Tag<ChatMessageIO>) {
  using core::json::field;
  return core::json::record<ChatMessageIO>(
      "ChatMessageIO", {.accept_array = true}, field<&ChatMessageIO::id>("id"),
      field<&ChatMessageIO::role>("role"), field<&ChatMessageIO::content>("content"),
      field<&ChatMessageIO::timestamp>("timestamp"),
      field<&ChatMessageIO::attached_files>("attachedFiles",
                                            {.default_if_missing = true, .skip_if_none = true}),
      field<&ChatMessageIO::source>("source", {.default_if_missing = true, .skip_if_none = true}),
      field<&ChatMessageIO::had_screenshot>("hadScreenshot", {.default_if_missing = true}));
}

struct ChatConversationIO {
  std::string id;
  std::string title;
  std::int64_t created_at = 0;  // Unix ms; 0: not given
  std::int64_t updated_at = 0;  // Unix ms; 0: not given
  std::optional<std::string> summary;
  std::optional<nlohmann::json> transcript;  // an array of transcript entries in practice
  std::optional<std::int64_t> resume_count;
  std::optional<std::int64_t> last_resumed_at;  // Unix ms
  std::optional<std::string> meeting_id;        // the back end's meeting id
  std::optional<std::vector<ChatMessageIO>> messages;
  bool operator==(const ChatConversationIO&) const = default;
};

constexpr auto json_record(core::json::Tag<ChatConversationIO>) {
  using core::json::field;
  constexpr core::json::FieldOptions optional{.default_if_missing = true, .skip_if_none = true};
  return core::json::record<ChatConversationIO>(
      "ChatConversationIO", {.accept_array = true}, field<&ChatConversationIO::id>("id"),
      field<&ChatConversationIO::title>("title"),
      field<&ChatConversationIO::created_at>("createdAt", {.default_if_missing = true}),
      field<&ChatConversationIO::updated_at>("updatedAt", {.default_if_missing = true}),
      field<&ChatConversationIO::summary>("summary", optional),
      field<&ChatConversationIO::transcript>("transcript", optional),
      field<&ChatConversationIO::resume_count>("resumeCount", optional),
      field<&ChatConversationIO::last_resumed_at>("lastResumedAt", optional),
      field<&ChatConversationIO::meeting_id>("meetingId", optional),
      field<&ChatConversationIO::messages>("messages", optional));
}

struct ConversationSummaryIO {
  std::string id;
  std::string title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> summary;
  std::int64_t resume_count = 0;  // 0 when the column is NULL
  std::optional<std::int64_t> last_resumed_at;
  std::optional<std::string> meeting_id;
  std::int64_t message_count = 0;
  std::optional<std::int64_t> first_message_at;
  std::optional<std::int64_t> last_message_at;
  bool operator==(const ConversationSummaryIO&) const = default;
};

constexpr auto json_record(core::json::Tag<ConversationSummaryIO>) {
  using core::json::field;
  using S = ConversationSummaryIO;
  return core::json::record<S>(
      "ConversationSummaryIO", field<&S::id>("id"), field<&S::title>("title"),
      field<&S::created_at>("createdAt"), field<&S::updated_at>("updatedAt"),
      field<&S::summary>("summary"), field<&S::resume_count>("resumeCount"),
      field<&S::last_resumed_at>("lastResumedAt"), field<&S::meeting_id>("meetingId"),
      field<&S::message_count>("messageCount"), field<&S::first_message_at>("firstMessageAt"),
      field<&S::last_message_at>("lastMessageAt"));
}

// A stored JSON text as a value: none for none and for a text that is not one
// complete JSON document (the text "null" gives the JSON null).
std::optional<nlohmann::json> opt_string_to_json(const std::optional<std::string>& text);

// The message in the current row of `row`, whose columns include id, role,
// content, timestamp, attached_files, source and had_screenshot (by name, in any
// order). hadScreenshot is true only for the integer 1. Errors: a missing
// column, a NULL in a required column, or a value of the wrong storage class.
Result<ChatMessageIO> map_message(const platform::sqlite::Statement& row);

}  // namespace db::user_db::records
