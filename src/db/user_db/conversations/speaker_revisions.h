// Later changes of the speaker of stored transcript lines. Each revision names a
// line by its entry id, carries its new text and is recorded once (per card,
// line and revision number) in speaker_revisions with its labels and evidence;
// the line's row gets the new text. A whole request is one "BEGIN IMMEDIATE"
// transaction: all of it or nothing.
//
// Threads and blocking: database I/O on the caller's connection, on a
// blocking-pool worker.
//
// Failure: the error texts the interface sees; the database's own text for the
// begin and the commit, the JSON parser's own message for a damaged line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

struct SpeakerRevisionInput {
  std::string utterance_id;  // the line's entry id
  std::int64_t revision = 0;
  std::optional<std::string> previous_label;
  std::optional<std::string> new_label;
  std::string text;             // the line's whole new text
  std::string evidence_json;    // stored as given, never parsed
  std::int64_t created_at = 0;  // Unix ms
};

constexpr auto json_record(core::json::Tag<SpeakerRevisionInput>) {
  using core::json::field;
  using R = SpeakerRevisionInput;
  return core::json::record<R>(
      "SpeakerRevisionInput", {.accept_array = true}, field<&R::utterance_id>("utteranceId"),
      field<&R::revision>("revision"),
      field<&R::previous_label>("previousLabel", {.default_if_missing = true}),
      field<&R::new_label>("newLabel", {.default_if_missing = true}), field<&R::text>("text"),
      field<&R::evidence_json>("evidenceJson"), field<&R::created_at>("createdAt"));
}

// The number of revisions applied: all of them, or 0 when no card has
// `conversation_id` (nothing is written then). Errors: "check conversation
// failed: {}", "read transcript entry failed: {}", the parser's message,
// "update transcript entry failed: {}", "insert speaker revision failed: {}".
Result<std::size_t> apply_speaker_revisions(platform::sqlite::Connection& connection,
                                            std::string_view conversation_id,
                                            const std::vector<SpeakerRevisionInput>& revisions);

}  // namespace db::user_db::conversations
