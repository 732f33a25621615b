// Workbooks (.xlsx, .xlsm) for the Meeting Pi worker: every sheet in order,
// worksheets as numbered rows of cell texts within workbook-wide budgets
// (400,000 cells, 5,000,000 units of text, 20,000 rows a sheet, 1,000
// characters a cell), other sheets as empty chart entries. Blocking; any thread.
#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.h"
#include "xlsx/cell.h"

namespace meeting_pi::documents {

inline constexpr std::size_t sheet_row_limit = 20'000;
inline constexpr std::size_t workbook_cell_budget = 400'000;
inline constexpr std::size_t workbook_text_budget = 5'000'000;
inline constexpr std::size_t cell_char_limit = 1'000;

// {"kind": "spreadsheet", "sheets": [...]}; "only .xlsx and .xlsm workbooks can
// be read; save it as .xlsx", the sheet-size check's text, "could not open the
// workbook: {}".
Result<nlohmann::json> convert_spreadsheet(const std::filesystem::path& path);

// A cell's text: numbers without an exponent (whole numbers below 10^15 with
// no fraction), dates by the workbook's date system, booleans as TRUE/FALSE,
// errors as "#Div0" and the like; line breaks become spaces and a text longer
// than 1,000 characters is cut with "…".
std::string cell_text(const xlsx::Value& value, bool date1904);

// The shortest positional text that reads back to `value` ("NaN", "inf",
// "-inf"); whole numbers below 10^15 without a fraction part.
std::string number_text(double value);

}  // namespace meeting_pi::documents
