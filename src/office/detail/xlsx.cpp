// Excel workbooks: each worksheet (chart and dialog sheets have no cells) as
// "## name" and a table of its used range, the first row as the header. The
// cells are read one by one, without a range of the whole sheet. Numbers
// are written as integers when whole, otherwise in their shortest exact form;
// date cells as dates ("2024-01-01", "2024-01-01 09:30", "09:30"), durations as
// hours, minutes and seconds.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "office/detail/formats.h"
#include "office/detail/markdown.h"
#include "ooxml/package.h"
#include "xlsx/dates.h"
#include "xlsx/workbook.h"

namespace office::detail {
namespace {

using xlsx::CellRef;

std::string number_text(double value) {
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value)) {
    return fmt::format("{:.0f}", value);
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : fmt::format("{}", value);
}

std::string date_text(const xlsx::DateTime& d, bool date1904) {
  if (d.is_duration) {
    const double seconds = std::round(d.serial * 86'400.0);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return number_text(d.serial);
    const auto total = static_cast<long long>(std::fabs(seconds));
    return fmt::format("{}{}:{:02}:{:02}", seconds < 0 ? "-" : "", total / 3600, total / 60 % 60,
                       total % 60);
  }
  const auto civil = xlsx::to_civil(d.serial, date1904);
  if (!civil) return number_text(d.serial);
  const bool has_time = civil->hour != 0 || civil->minute != 0 || civil->second != 0;
  if (d.serial < 1) {
    return fmt::format("{:02}:{:02}", civil->hour, civil->minute);
  }
  if (!has_time) return fmt::format("{:04}-{:02}-{:02}", civil->year, civil->month, civil->day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", civil->year, civil->month, civil->day,
                     civil->hour, civil->minute);
}

std::string cell_text(const xlsx::Value& value, bool date1904) {
  struct Visitor {
    bool date1904;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(double v) const { return number_text(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "TRUE" : "FALSE"; }
    std::string operator()(const xlsx::DateTime& v) const { return date_text(v, date1904); }
    std::string operator()(const xlsx::IsoDateTime& v) const { return v.text; }
    std::string operator()(const xlsx::IsoDuration& v) const { return v.text; }
    std::string operator()(xlsx::ErrorKind v) const { return std::string(xlsx::error_text(v)); }
  };
  return std::visit(Visitor{date1904}, value);
}

// The non-empty cells of one worksheet as they are read: their places and
// texts, within the budget (each cell's text and the frame it is written in).
// The table is written from them once the sheet is read, sorted by place.
class SheetTable {
 public:
  explicit SheetTable(std::size_t budget_bytes) : budget_(budget_bytes) {}

  bool add(CellRef ref, std::string_view text) {
    if (!budget_.take(3)) return false;
    const std::string_view kept = budget_.take_fitting(text);
    cells_.push_back({ref.row, ref.column, static_cast<std::uint32_t>(text_.size()),
                      static_cast<std::uint32_t>(kept.size())});
    text_.append(kept);
    return !budget_.exhausted();
  }
  bool exhausted() const { return budget_.exhausted(); }

  // The table of the cells' bounding rectangle, its first row as the header;
  // empty cells and rows inside it are written empty.
  void write(Output& out) {
    if (cells_.empty()) return;
    // By place; of two cells at one place the later one stays.
    std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::uint32_t first_column = UINT32_MAX, last_column = 0;
    for (const Cell& c : cells_) {
      first_column = std::min(first_column, c.column);
      last_column = std::max(last_column, c.column);
    }
    const std::uint32_t first_row = cells_.front().row;
    const std::uint32_t last_row = cells_.back().row;
    const std::size_t width = std::size_t{last_column} - first_column + 1;
    if (!out.empty() && !out.append("\n\n")) return;
    std::string line;
    std::size_t next = 0;
    for (std::uint64_t row = first_row; row <= last_row; ++row) {
      line.clear();
      if (row != first_row) line += '\n';
      line += '|';
      for (std::uint64_t column = first_column; column <= last_column; ++column) {
        // The last cell written at this place.
        const Cell* cell = nullptr;
        while (next < cells_.size() && cells_[next].row == row && cells_[next].column == column) {
          cell = &cells_[next++];
        }
        line += ' ';
        if (cell != nullptr)
          line += table_cell(std::string_view(text_).substr(cell->at, cell->size));
        line += " |";
        if (line.size() > out.max_bytes()) break;
      }
      if (row == first_row) {
        line += "\n|";
        for (std::size_t i = 0; i < width && line.size() <= out.max_bytes(); ++i) line += " --- |";
      }
      if (!out.append(line)) return;
    }
  }

 private:
  struct Cell {
    std::uint32_t row, column, at, size;
  };
  Budget budget_;
  std::string text_;
  std::vector<Cell> cells_;
};

}  // namespace

Result<Markdown> xlsx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes) {
  BV_ASSIGN_OR_RETURN(auto book, xlsx::Workbook::open_package(std::move(package)));
  Output out(max_output_bytes);
  bool truncated = false;
  for (std::size_t i = 0; i < book.sheets().size() && !truncated; ++i) {
    const xlsx::SheetInfo& sheet = book.sheets()[i];
    if (sheet.kind != xlsx::SheetKind::worksheet) continue;
    SheetTable table(max_output_bytes);
    BV_TRY(book.read_values(i, [&](CellRef ref, const xlsx::Value& value) {
      return table.add(ref, cell_text(value, book.date1904()));
    }));
    if (!out.append_block("## " + sheet.name)) break;
    table.write(out);
    truncated = table.exhausted() || out.full();
  }
  return Markdown{out.take(), truncated || out.full()};
}

}  // namespace office::detail
