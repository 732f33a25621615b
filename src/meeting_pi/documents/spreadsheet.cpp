/*
 * Turns a workbook into JSON, sheet by sheet. convert_spreadsheet checks the extension and sheet
 * sizes, opens the file and calls worksheet() for each worksheet, which reads values and formulas
 * and trims them into rows. One Budgets value passes by reference through all these calls, so what
 * early sheets use is gone for later ones. A sheet whose values can't be read becomes an entry
 * with an error, and the others are still converted.
 */
#include "meeting_pi/documents/spreadsheet.h"

#include <optional>

#include "mode_files/parser/sheet_check.h"
#include "xlsx/workbook.h"

namespace meeting_pi::documents {
namespace {

struct Budgets {
  std::size_t cells = workbook_cell_budget;
  std::size_t text = workbook_text_budget;
};

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The formula stored for an absolute cell position, if any.
const std::string* formula_at(const std::optional<xlsx::Range<std::string>>& formulas,
                              std::uint32_t row, std::uint32_t column) {
  // The formula range has its own origin, so absolute positions are converted: with a start row of
  // 4, row 6 is index 2. The comparison must precede the subtraction, which would wrap in unsigned
  // arithmetic. The returned pointer refers into `formulas` and lasts only as long as it does.
  if (!formulas || formulas->empty()) return nullptr;
  const xlsx::Range<std::string>& f = *formulas;
  if (row < f.start.row || column < f.start.column) return nullptr;
  const std::uint32_t r = row - f.start.row;
  const std::uint32_t c = column - f.start.column;
  if (r >= f.height || c >= f.width) return nullptr;
  const std::string& text = f.at(r, c);
  return text.empty() ? nullptr : &text;
}

nlohmann::json worksheet(xlsx::Workbook& book, std::size_t index, const xlsx::SheetInfo& info,
                         Budgets& budgets) {
  const bool hidden = info.visibility != xlsx::Visibility::visible;
  Result<xlsx::Range<xlsx::Value>> values = book.values(index);
  if (!values) {
    return {{"name", info.name}, {"error", values.error()}, {"rows", nlohmann::json::array()}};
  }
  std::optional<xlsx::Range<std::string>> formulas;
  // Failure here is ignored: formulas only fill in for missing results, so the values are still
  // worth returning.
  if (auto read = book.formulas(index)) formulas = std::move(*read);
  const xlsx::Range<xlsx::Value>& range = *values;
  nlohmann::json rows = nlohmann::json::array();
  std::size_t kept = 0;
  std::size_t width = 0;
  bool truncated = false;
  for (std::uint32_t r = 0; r < range.height; ++r) {
    std::vector<std::string> texts;
    texts.reserve(range.width);
    for (std::uint32_t c = 0; c < range.width; ++c) {
      const xlsx::Value& value = range.at(r, c);
      // A formula cell saved without its result may hold an empty value.
      const auto* text = std::get_if<std::string>(&value);
      const bool empty = std::holds_alternative<std::monostate>(value) || (text && text->empty());
      if (!empty) {
        texts.push_back(cell_text(value, book.date1904()));
      } else if (const std::string* formula =
                     formula_at(formulas, range.start.row + r, range.start.column + c)) {
        texts.push_back("=" + *formula + " [not computed]");
      } else {
        texts.emplace_back();
      }
    }
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
    if (texts.empty()) continue;
    std::size_t cost = 0;
    // The extra 4 per cell charges for the JSON around each text, so blank inner cells cost
    // something too.
    for (const std::string& text : texts) cost += text.size() + 4;
    // Rows are kept whole or not at all, and the sheet ends at the first that doesn't fit. That
    // row isn't charged, so a later sheet may still use what remains.
    if (kept >= sheet_row_limit || texts.size() > budgets.cells || cost > budgets.text) {
      truncated = true;
      break;
    }
    budgets.cells -= texts.size();
    budgets.text -= cost;
    width = std::max(width, texts.size());
    ++kept;
    // Blank rows are skipped, so each row carries its own number, counted from 1: start row 2 and
    // r = 0 give 3.
    rows.push_back(nlohmann::json::array({std::uint64_t{range.start.row} + r + 1, texts}));
  }
  return {{"name", info.name}, {"hidden", hidden},        {"firstColumn", range.start.column},
          {"width", width},    {"rows", std::move(rows)}, {"truncated", truncated}};
}

}  // namespace

Result<nlohmann::json> convert_spreadsheet(const std::filesystem::path& path) {
  // Lower-casing lets names ending in ".XLSX" through.
  const std::string extension = lower_ascii(path.extension().string());
  if (extension != ".xlsx" && extension != ".xlsm") {
    return error("only .xlsx and .xlsm workbooks can be read; save it as .xlsx");
  }
  // Runs before Workbook::open, so a file refused here is not opened as a workbook.
  BV_TRY(mode_files::parser::check_sheet_sizes(path));
  Result<xlsx::Workbook> opened = xlsx::Workbook::open(path);
  if (!opened) return error("could not open the workbook: " + opened.error());
  xlsx::Workbook& book = *opened;
  Budgets budgets;
  nlohmann::json sheets = nlohmann::json::array();
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const xlsx::SheetInfo& info = book.sheets()[i];
    if (info.kind != xlsx::SheetKind::worksheet) {
      sheets.push_back({{"name", info.name},
                        {"kind", "chart"},
                        {"hidden", info.visibility != xlsx::Visibility::visible},
                        {"rows", nlohmann::json::array()}});
      continue;
    }
    sheets.push_back(worksheet(book, i, info, budgets));
  }
  return nlohmann::json{{"kind", "spreadsheet"}, {"sheets", std::move(sheets)}};
}

}  // namespace meeting_pi::documents
