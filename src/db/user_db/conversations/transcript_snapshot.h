// A meeting card's transcript written whole and read whole, on the entry rows of
// conversation_transcript_entries (see transcript_entries.h).
//
// replace_normalized_transcript rewrites the card's rows from a snapshot (a JSON
// array of transcript entries, element i at ordinal i). A snapshot with fewer
// elements than the card has rows is refused as stale, so a full save never
// undoes lines the live append stored in the meantime. It begins no transaction:
// the caller holds its write transaction from before the call until after it,
// and rolls back on any error.
//
// read_transcript returns the rows as one JSON array, or the card's legacy
// snapshot text when it has no rows.
//
// Threads and blocking: database I/O on the caller's connection, on a
// blocking-pool worker.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

// Errors: "Persisted transcript is not an array", "Invalid transcript entry",
// "Stale transcript snapshot rejected: incoming revision {} is behind persisted
// revision {}", "read transcript revision failed: {}", "clear transcript entries
// failed: {}" and the entry insert's texts.
Status replace_normalized_transcript(platform::sqlite::Connection& connection,
                                     std::string_view conversation_id,
                                     const nlohmann::json& snapshot);

// The card's rows as an array of their stored entries in ordinal order; without
// rows, the parsed `legacy_transcript` (of any JSON kind), or none when it is
// absent or not JSON. Errors: "prepare transcript read failed: {}", "read
// transcript entries failed: {}", "read transcript entry failed: {}", "parse
// transcript entry failed: {}".
Result<std::optional<nlohmann::json>> read_transcript(
    platform::sqlite::Connection& connection, std::string_view conversation_id,
    const std::optional<std::string>& legacy_transcript);

}  // namespace db::user_db::conversations
