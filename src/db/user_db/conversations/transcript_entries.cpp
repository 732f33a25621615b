/*
 * Decides whether a transcript entry is valid, derives the keys it is recognised by, and writes it
 * as a table row. The validity test comes before the fingerprint and the insert read `text` and
 * `timestamp`, because both read them without further checks. One serialiser produces the
 * fingerprint and the stored JSON, so equal content gives equal text. The insert neither begins
 * nor commits a transaction and does not choose the ordinal; its caller does both.
 */
#include "db/user_db/conversations/transcript_entries.h"

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace db::user_db::conversations {

namespace {

// The unsigned case goes first because is_number_integer() is also true for unsigned values. The
// parser keeps non-negative integers as unsigned, so 9223372036854775807 passes, while
// 9223372036854775808 does not fit a signed 64-bit integer and fails. 5.0 and 1e3 parse as
// floating point and fail too.
bool is_i64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

bool is_valid_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  auto text = entry.find("text");
  if (text == entry.end() || !text->is_string()) return false;
  auto timestamp = entry.find("timestamp");
  return timestamp != entry.end() && is_i64(*timestamp);
}

// Gives an absent key and an explicit null the same value, so both lead to the same fingerprint.
nlohmann::json member_or_null(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it == entry.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

Status validate_transcript_entry(const nlohmann::json& entry) {
  if (is_valid_entry(entry)) return {};
  return error(std::string(invalid_entry_text));
}

// {"timestamp":1000,"text":"Hi"} gives [1000,"Hi",null,null]; adding "isResumeDivider":false ends
// it in false, which is a different fingerprint. The order of the pushes is part of the stored
// format: after a change, new texts would differ from the legacy_fingerprint values already in the
// table.
std::optional<std::string> entry_fingerprint(const nlohmann::json& entry) {
  if (!is_valid_entry(entry)) return std::nullopt;
  nlohmann::json parts = nlohmann::json::array();
  parts.push_back(entry.at("timestamp").get<std::int64_t>());
  parts.push_back(entry.at("text"));
  parts.push_back(member_or_null(entry, "speakerTag"));
  parts.push_back(member_or_null(entry, "isResumeDivider"));
  Result<std::string> text = canonical_json(parts);
  if (!text.has_value()) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> usable_entry_id(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return std::nullopt;
  const std::string& text = id->get_ref<const std::string&>();
  // Trimming serves the blank test only: " a " is returned with its spaces, while "  " counts as
  // no id.
  if (core::utf8::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

Result<std::string> canonical_json(const nlohmann::json& value) {
  // nlohmann's objects are ordered maps, so dump() writes keys in ascending
  // byte order; it throws on ill-formed UTF-8 in a string.
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return error(e.what());
  }
}

// IMMEDIATE takes SQLite's write lock at the start, so what the caller reads inside the
// transaction, such as the next ordinal, cannot be changed by another writer before it writes.
Result<platform::sqlite::Transaction> write_transaction(platform::sqlite::Connection& connection) {
  return connection.begin(platform::sqlite::TransactionKind::immediate);
}

Result<std::int64_t> next_ordinal(platform::sqlite::Connection& connection,
                                  std::string_view conversation_id) {
  // Without rows MAX is NULL, NULL + 1 stays NULL, and COALESCE turns it into 0. With ordinals 0,
  // 1 and 2 stored the result is 3.
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT COALESCE(MAX(ordinal) + 1, 0)\n"
                                         "    FROM conversation_transcript_entries WHERE "
                                         "conversation_id = ?1"));
  BV_TRY(query.bind_text(1, conversation_id));
  BV_ASSIGN_OR_RETURN(auto step, query.step());
  if (step != platform::sqlite::Step::row) return 0;
  return query.column_int64(0);
}

Status insert_normalized_entry(platform::sqlite::Connection& connection,
                               std::string_view conversation_id, std::int64_t ordinal,
                               const nlohmann::json& entry,
                               const std::optional<std::string>& entry_id) {
  // On a valid entry the at() and get calls below cannot throw.
  BV_TRY(validate_transcript_entry(entry));
  const auto& text = entry.at("text").get_ref<const std::string&>();
  const std::int64_t timestamp = entry.at("timestamp").get<std::int64_t>();
  std::optional<std::string> speaker_tag;
  // A speakerTag that is not a string leaves the column NULL, and a divider that is not a boolean
  // counts as 0. The original values still survive in entry_json.
  if (auto it = entry.find("speakerTag"); it != entry.end() && it->is_string()) {
    speaker_tag = it->get<std::string>();
  }
  const auto divider = entry.find("isResumeDivider");
  const bool is_divider = divider != entry.end() && divider->is_boolean() && divider->get<bool>();
  std::optional<std::string> fingerprint;
  // Looks at the entry's own id, not at `entry_id`: when the caller passes none for a repeated id,
  // the row gets neither an id nor a fingerprint. A fingerprint that fails on ill-formed UTF-8 is
  // not stored as NULL, because the same string makes the serialisation below fail.
  if (!usable_entry_id(entry).has_value()) fingerprint = entry_fingerprint(entry);
  Result<std::string> json_text = canonical_json(entry);
  if (!json_text.has_value()) {
    return error(fmt::format("serialize transcript entry failed: {}", json_text.error()));
  }

  auto insert_failed = [](const std::string& message) {
    return error(fmt::format("insert transcript entry failed: {}", message));
  };
  auto insert = connection.prepare(
      "INSERT INTO conversation_transcript_entries\n"
      "    (conversation_id, ordinal, entry_id, timestamp, text, speaker_tag,\n"
      "     is_resume_divider, legacy_fingerprint, entry_json)\n"
      "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!insert.has_value()) return insert_failed(insert.error());
  // The lambda catches the early returns of BV_TRY, so a failed bind and a failed step get the
  // same prefix.
  Status bound = [&]() -> Status {
    BV_TRY(insert->bind_text(1, conversation_id));
    BV_TRY(insert->bind_int64(2, ordinal));
    BV_TRY(entry_id ? insert->bind_text(3, *entry_id) : insert->bind_null(3));
    BV_TRY(insert->bind_int64(4, timestamp));
    BV_TRY(insert->bind_text(5, text));
    BV_TRY(speaker_tag ? insert->bind_text(6, *speaker_tag) : insert->bind_null(6));
    BV_TRY(insert->bind_int64(7, is_divider ? 1 : 0));
    BV_TRY(fingerprint ? insert->bind_text(8, *fingerprint) : insert->bind_null(8));
    BV_TRY(insert->bind_text(9, *json_text));
    BV_TRY(insert->step());
    return {};
  }();
  if (!bound.has_value()) return insert_failed(bound.error());
  return {};
}

}  // namespace db::user_db::conversations
