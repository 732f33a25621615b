/*
 * Turns SQLite rows and stored JSON text into record values. map_message finds each column by
 * name, checks its storage class and only then reads it, through the small typed readers above it,
 * and it returns the first failure it meets. Nothing is kept between calls, and the statement must
 * already stand on a row.
 */
#include "db/user_db/records.h"

#include <fmt/format.h>

#include <string_view>

#include "platform/sqlite/sqlite.h"

namespace db::user_db::records {

namespace {

using platform::sqlite::ColumnType;
using platform::sqlite::Statement;

Result<int> column_index(const Statement& row, std::string_view name) {
  // Matches the name exactly, including case, from left to right, so if a join yields two columns
  // with one name the first is used.
  for (int i = 0; i < row.column_count(); ++i) {
    if (row.column_name(i) == name) return i;
  }
  return error(fmt::format("no such column: {}", name));
}

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::null:
      return "NULL";
    case ColumnType::integer:
      return "INTEGER";
    case ColumnType::real:
      return "REAL";
    case ColumnType::text:
      return "TEXT";
    case ColumnType::blob:
      return "BLOB";
  }
  return "?";
}

Status expect_type(const Statement& row, int column, std::string_view name, ColumnType want,
                   bool nullable) {
  const ColumnType got = row.column_type(column);
  // With nullable set, NULL passes as well, so such a caller must test is_null before it reads the
  // value.
  if (got == want || (nullable && got == ColumnType::null)) return {};
  return error(fmt::format("column \"{}\" holds {} where {} was expected", name, type_name(got),
                           type_name(want)));
}

Result<std::string> text(const Statement& row, std::string_view name) {
  BV_ASSIGN_OR_RETURN(int column, column_index(row, name));
  BV_TRY(expect_type(row, column, name, ColumnType::text, false));
  return row.column_text(column);
}

Result<std::optional<std::string>> opt_text(const Statement& row, std::string_view name) {
  BV_ASSIGN_OR_RETURN(int column, column_index(row, name));
  BV_TRY(expect_type(row, column, name, ColumnType::text, true));
  if (row.is_null(column)) return std::optional<std::string>();
  return std::optional<std::string>(row.column_text(column));
}

Result<std::optional<std::int64_t>> opt_int(const Statement& row, std::string_view name) {
  BV_ASSIGN_OR_RETURN(int column, column_index(row, name));
  BV_TRY(expect_type(row, column, name, ColumnType::integer, true));
  if (row.is_null(column)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(row.column_int64(column));
}

}  // namespace

std::optional<nlohmann::json> opt_string_to_json(const std::optional<std::string>& text) {
  if (!text.has_value()) return std::nullopt;
  Result<core::json::Document> parsed = core::json::parse(*text);
  // Text that does not parse becomes none, so a damaged attached_files value loses the attachments
  // but does not fail the whole message.
  if (!parsed.has_value()) return std::nullopt;
  return parsed->root().raw();
}

Result<ChatMessageIO> map_message(const Statement& row) {
  BV_ASSIGN_OR_RETURN(std::optional<std::string> attached, opt_text(row, "attached_files"));
  BV_ASSIGN_OR_RETURN(std::optional<std::string> source, opt_text(row, "source"));
  BV_ASSIGN_OR_RETURN(std::optional<std::int64_t> screenshot, opt_int(row, "had_screenshot"));
  ChatMessageIO message;
  BV_ASSIGN_OR_RETURN(message.id, text(row, "id"));
  BV_ASSIGN_OR_RETURN(message.role, text(row, "role"));
  BV_ASSIGN_OR_RETURN(message.content, text(row, "content"));
  BV_ASSIGN_OR_RETURN(std::optional<std::int64_t> timestamp, opt_int(row, "timestamp"));
  // The nullable reader lets NULL through, so it is refused here, in the same wording that
  // expect_type would produce.
  if (!timestamp.has_value()) {
    return error("column \"timestamp\" holds NULL where INTEGER was expected");
  }
  message.timestamp = *timestamp;
  message.attached_files = opt_string_to_json(attached);
  message.source = std::move(source);
  // Comparing the optional with 1 covers each case at once: NULL, 0 and 2 all give false.
  message.had_screenshot = screenshot == 1;
  return message;
}

}  // namespace db::user_db::records
