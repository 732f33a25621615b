// Excel workbooks: each worksheet (chart and dialog sheets have no cells) as
// "## name" and a table of its used range, the first row as the header. Numbers
// are written as integers when whole, otherwise in their shortest exact form;
// date cells as dates ("2024-01-01", "2024-01-01 09:30", "09:30"), durations as
// hours, minutes and seconds.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "office/detail/formats.h"
#include "office/detail/markdown.h"
#include "xlsx/dates.h"
#include "xlsx/workbook.h"

namespace office::detail {
namespace {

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

}  // namespace

Result<std::string> xlsx_to_markdown(std::string_view bytes_or_empty,
                                     const std::string& path_or_empty) {
  auto opened = path_or_empty.empty() ? xlsx::Workbook::open_memory(bytes_or_empty)
                                      : xlsx::Workbook::open(path_or_empty);
  if (!opened) return error(std::move(opened).error());
  xlsx::Workbook& book = *opened;
  std::string out;
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const xlsx::SheetInfo& sheet = book.sheets()[i];
    if (sheet.kind != xlsx::SheetKind::worksheet) continue;
    BV_ASSIGN_OR_RETURN(const auto range, book.values(i));
    append_block(out, "## " + sheet.name);
    if (range.empty()) continue;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(range.height);
    for (std::uint32_t r = 0; r < range.height; ++r) {
      std::vector<std::string> row;
      row.reserve(range.width);
      for (std::uint32_t c = 0; c < range.width; ++c) {
        row.push_back(cell_text(range.at(r, c), book.date1904()));
      }
      rows.push_back(std::move(row));
    }
    append_block(out, markdown_table(rows));
  }
  return out;
}

}  // namespace office::detail
