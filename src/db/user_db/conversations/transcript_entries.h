// Transcript lines of meeting cards as rows of conversation_transcript_entries:
// one JSON object per line (a "transcript entry": a string `text`, an integer
// `timestamp` in Unix ms, optionally `id`, `speakerTag`, `isResumeDivider` and any
// other keys, all kept), stored at dense ordinals from 0 per card.
//
// A line is recognised again by its id (a non-blank string `id`, used untrimmed)
// or, without one, by its fingerprint: the compact JSON array
// [timestamp, text, speakerTag or null, isResumeDivider or null].
//
// Threads and blocking: the functions taking a connection do database I/O, so
// they run on blocking-pool workers, on a connection used by one thread at a
// time. The others are pure.
//
// Failure: error texts are the ones the interface sees ("Invalid transcript
// entry", "insert transcript entry failed: <database message>").
#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

inline constexpr std::string_view invalid_entry_text = "Invalid transcript entry";

// Success when `entry` is an object whose `text` is a string and whose
// `timestamp` is an integer within signed 64 bits (no fraction, no exponent);
// else "Invalid transcript entry".
Status validate_transcript_entry(const nlohmann::json& entry);

// The fingerprint text of a valid entry; none when `text` or `timestamp` is not
// as validate_transcript_entry requires.
std::optional<std::string> entry_fingerprint(const nlohmann::json& entry);

// The entry's own id: its `id` when a string that is not blank after trimming
// Unicode white space, unchanged; else none.
std::optional<std::string> usable_entry_id(const nlohmann::json& entry);

// Compact JSON text with object keys in ascending byte order, or the writer's
// message (ill-formed UTF-8).
Result<std::string> canonical_json(const nlohmann::json& value);

// "BEGIN IMMEDIATE" on `connection`; the guard rolls back unless committed.
// Errors: the database's own text.
Result<platform::sqlite::Transaction> write_transaction(platform::sqlite::Connection& connection);

// The card's next ordinal (= its transcript revision): the largest ordinal plus
// one, 0 without entries. Errors: the database's own text.
Result<std::int64_t> next_ordinal(platform::sqlite::Connection& connection,
                                  std::string_view conversation_id);

// Inserts `entry` as the row (conversation_id, ordinal) with `entry_id` (none
// stores NULL), inside the caller's transaction. The legacy fingerprint is
// stored only when the entry has no usable id of its own. Errors: "Invalid
// transcript entry", "serialize transcript entry failed: {}", "insert transcript
// entry failed: {}".
Status insert_normalized_entry(platform::sqlite::Connection& connection,
                               std::string_view conversation_id, std::int64_t ordinal,
                               const nlohmann::json& entry,
                               const std::optional<std::string>& entry_id);

}  // namespace db::user_db::conversations
