// The values a spreadsheet cell can hold, and a rectangle of cells as a sheet's
// reader returns it. Plain data; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace xlsx {

enum class ErrorKind { div0, na, name, null, num, ref, value, getting_data };

// A number shown through a date, time or duration format.
struct DateTime {
  double serial = 0;         // days since the date system's epoch (fractions are the time)
  bool is_duration = false;  // an elapsed-time format ([h]:mm and the like)
  bool operator==(const DateTime&) const = default;
};
// A cell stored as an ISO 8601 text (t="d").
struct IsoDateTime {
  std::string text;
  bool operator==(const IsoDateTime&) const = default;
};
struct IsoDuration {
  std::string text;
  bool operator==(const IsoDuration&) const = default;
};

// std::monostate is an empty cell.
using Value = std::variant<std::monostate, double, std::string, bool, DateTime, IsoDateTime,
                           IsoDuration, ErrorKind>;

// The "#..." text an error value shows in a sheet ("#DIV/0!"), and back.
std::string_view error_text(ErrorKind kind);
std::optional<ErrorKind> error_from_text(std::string_view text);

// A zero-based cell position.
struct CellRef {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const CellRef&) const = default;
};
// "B3" -> {2, 1}; nothing for a malformed reference.
std::optional<CellRef> parse_ref(std::string_view text);
// {2, 1} -> "B3".
std::string ref_text(CellRef ref);

// The bounding rectangle of the cells added to it.
struct CellBounds {
  bool seen = false;
  CellRef first{UINT32_MAX, UINT32_MAX};
  CellRef last{0, 0};

  void add(CellRef ref) {
    seen = true;
    first.row = ref.row < first.row ? ref.row : first.row;
    first.column = ref.column < first.column ? ref.column : first.column;
    last.row = ref.row > last.row ? ref.row : last.row;
    last.column = ref.column > last.column ? ref.column : last.column;
  }
  // Every cell of the rectangle, filled or not; 0 when none was added.
  std::uint64_t area() const {
    return seen ? (std::uint64_t{last.row} - first.row + 1) *
                      (std::uint64_t{last.column} - first.column + 1)
                : 0;
  }
};

// The smallest rectangle holding every non-empty cell, row by row. Empty when
// the sheet has no such cell (then start is {0, 0}).
template <class T>
struct Range {
  CellRef start;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::vector<T> cells;  // height * width, row-major; empty cells are T{}

  bool empty() const { return cells.empty(); }
  const T& at(std::uint32_t row_offset, std::uint32_t column_offset) const {
    return cells[std::size_t{row_offset} * width + column_offset];
  }
};

}  // namespace xlsx
