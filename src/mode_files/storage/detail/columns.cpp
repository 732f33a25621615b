/*
 * Checks a value's storage class before reading it, because SQLite's own column getters convert
 * silently: NULL or the text "abc" read as an integer gives 0. A mismatch comes back as an error
 * that names the type found and the column.
 */
#include "mode_files/storage/detail/columns.h"

#include <fmt/format.h>

namespace mode_files::storage::detail {
namespace sqlite = platform::sqlite;
namespace {

std::string_view type_name(sqlite::ColumnType type) {
  switch (type) {
    case sqlite::ColumnType::null:
      return "Null";
    case sqlite::ColumnType::integer:
      return "Integer";
    case sqlite::ColumnType::real:
      return "Real";
    case sqlite::ColumnType::text:
      return "Text";
    case sqlite::ColumnType::blob:
      return "Blob";
  }
  return "Unknown";
}

// A NULL in column 2, named filename, gives "Invalid column type Null at index: 2, name:
// filename".
std::string wrong_type(const sqlite::Statement& row, int column) {
  return fmt::format("Invalid column type {} at index: {}, name: {}",
                     type_name(row.column_type(column)), column, row.column_name(column));
}

}  // namespace

Result<std::string> text_at(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != sqlite::ColumnType::text) return error(wrong_type(row, column));
  return row.column_text(column);
}

// Only NULL becomes an empty optional; an empty string stays a present value, and a number or blob
// still fails in text_at.
Result<std::optional<std::string>> optional_text_at(const sqlite::Statement& row, int column) {
  if (row.column_type(column) == sqlite::ColumnType::null) return std::optional<std::string>();
  BV_ASSIGN_OR_RETURN(std::string text, text_at(row, column));
  return std::optional<std::string>(std::move(text));
}

// A real is refused even when whole, such as 3.0, so no fraction is ever dropped unnoticed.
Result<std::int64_t> int_at(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != sqlite::ColumnType::integer) {
    return error(wrong_type(row, column));
  }
  return row.column_int64(column);
}

std::string labelled(std::string_view label, std::string_view text) {
  return fmt::format("{}: {}", label, text);
}

}  // namespace mode_files::storage::detail
