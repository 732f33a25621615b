/*
 * Rewrites a card's entry rows from a full snapshot, and reads them back as one array. The rewrite
 * does all checks that need no writing first, then clears the rows and inserts them again in array
 * order. Reading prefers the rows and turns to the legacy text only when there are none, so once a
 * card has rows its snapshot column no longer affects what is read.
 */
#include "db/user_db/conversations/transcript_snapshot.h"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>

#include "core/json.h"
#include "db/user_db/conversations/transcript_entries.h"

namespace db::user_db::conversations {

Status replace_normalized_transcript(platform::sqlite::Connection& connection,
                                     std::string_view conversation_id,
                                     const nlohmann::json& snapshot) {
  if (!snapshot.is_array()) return error("Persisted transcript is not an array");
  // The whole array is checked before anything is deleted, so an invalid entry is refused with the
  // rows untouched.
  for (const nlohmann::json& entry : snapshot) BV_TRY(validate_transcript_entry(entry));

  // Must be read before the delete, after which it would be 0 and no snapshot could be stale.
  Result<std::int64_t> stored = next_ordinal(connection, conversation_id);
  if (!stored.has_value()) {
    return error(fmt::format("read transcript revision failed: {}", stored.error()));
  }
  const auto incoming = static_cast<std::int64_t>(snapshot.size());
  // Equal lengths pass, so edits to existing lines can be saved: 5 stored against 5 incoming is
  // rewritten, 6 against 5 is refused. An empty snapshot passes only for a card without rows.
  if (*stored > incoming) {
    return error(fmt::format(
        "Stale transcript snapshot rejected: incoming revision {} is behind persisted revision {}",
        incoming, *stored));
  }

  Status cleared = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        auto clear, connection.prepare(
                        "DELETE FROM conversation_transcript_entries WHERE conversation_id = ?1"));
    BV_TRY(clear.bind_text(1, conversation_id));
    BV_TRY(clear.step());
    return {};
  }();
  if (!cleared.has_value()) {
    return error(fmt::format("clear transcript entries failed: {}", cleared.error()));
  }

  // A repeated id is stored as none, so the card's unique entry-id key holds.
  std::set<std::string, std::less<>> seen_ids;
  std::int64_t ordinal = 0;
  for (const nlohmann::json& entry : snapshot) {
    std::optional<std::string> id = usable_entry_id(entry);
    // insert().second is false for an id already seen. Ids a, b, a are stored as a, b, NULL; the
    // third line is still kept at ordinal 2, with its id inside entry_json.
    if (id.has_value() && !seen_ids.insert(*id).second) id.reset();
    BV_TRY(insert_normalized_entry(connection, conversation_id, ordinal, entry, id));
    ++ordinal;
  }
  return {};
}

Result<std::optional<nlohmann::json>> read_transcript(
    platform::sqlite::Connection& connection, std::string_view conversation_id,
    const std::optional<std::string>& legacy_transcript) {
  auto query = connection.prepare(
      "SELECT entry_json FROM conversation_transcript_entries\n"
      "    WHERE conversation_id = ?1 ORDER BY ordinal ASC");
  if (!query.has_value()) {
    return error(fmt::format("prepare transcript read failed: {}", query.error()));
  }
  if (Status bound = query->bind_text(1, conversation_id); !bound.has_value()) {
    return error(fmt::format("read transcript entries failed: {}", bound.error()));
  }
  nlohmann::json rows = nlohmann::json::array();
  // Carries a JSON fault out of the row callback, so that it gets its own error text; it is tested
  // before the general step error for that reason.
  std::optional<std::string> parse_failure;
  Status stepped = query->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    // SQLite columns can hold values of other types than declared, so the type is checked before
    // the text is read.
    if (row.column_type(0) != platform::sqlite::ColumnType::text) {
      return error("entry_json is not text");
    }
    Result<core::json::Document> parsed = core::json::parse(row.column_text(0));
    if (!parsed.has_value()) {
      parse_failure = parsed.error();
      return error(parsed.error());
    }
    rows.push_back(parsed->root().raw());
    return {};
  });
  if (parse_failure.has_value()) {
    return error(fmt::format("parse transcript entry failed: {}", *parse_failure));
  }
  if (!stepped.has_value()) {
    return error(fmt::format("read transcript entry failed: {}", stepped.error()));
  }
  if (!rows.empty()) return std::optional<nlohmann::json>(std::move(rows));
  if (!legacy_transcript.has_value()) return std::optional<nlohmann::json>();
  Result<core::json::Document> legacy = core::json::parse(*legacy_transcript);
  // A legacy snapshot that does not parse counts as no transcript, whereas a damaged entry row
  // above is an error.
  if (!legacy.has_value()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(legacy->root().raw());
}

}  // namespace db::user_db::conversations
