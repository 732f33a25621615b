// Workbooks made by openpyxl at test time, read as the worker sees them: sheet
// kinds and visibility, the used range's origin, gaps and trailing blanks,
// uncomputed formulas, the cell texts of every value kind, and the row, cell
// and text budgets; numbers checked against numpy's positional formatting.
#include "meeting_pi/documents/spreadsheet.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "fixtures.h"
#include "meeting_pi/documents/documents.h"

namespace {

namespace docs = meeting_pi::documents;
using nlohmann::json;

// Converts whole workbooks through docs::convert and compares the JSON, then checks
// docs::cell_text and docs::number_text on single values. A result holds its sheets in workbook
// order, and this helper picks one by name; a missing name is recorded as a failure and gives
// null. A row is its 1-based number and its cell texts, counted from the sheet's `firstColumn`.
// The row limit applies to each sheet, while the cell and text budgets are used up across the
// workbook, so in those tests the order of the sheets matters.
json sheet_of(const json& result, const std::string& name) {
  for (const json& sheet : result["sheets"]) {
    if (sheet["name"] == name) return sheet;
  }
  ADD_FAILURE() << "no sheet " << name;
  return json();
}

TEST(DocumentsSpreadsheet, sheets_keep_their_order_kind_visibility_and_cells) {
  const auto result = docs::convert(document_fixtures::file("cells.xlsx"), "spreadsheet");
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> names;
  for (const json& sheet : (*result)["sheets"]) names.push_back(sheet["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Data", "Hidden", "VeryHidden", "Empty", "Chart", "Gaps"}));
  // A chart sheet has a `kind` and no column or truncation fields. Whole objects are compared, so
  // a field added to either form shows up here.
  EXPECT_EQ(
      sheet_of(*result, "Chart"),
      (json{{"name", "Chart"}, {"kind", "chart"}, {"hidden", false}, {"rows", json::array()}}));
  // Both ways of hiding a sheet end in the same flag.
  EXPECT_EQ(sheet_of(*result, "Hidden")["hidden"], true);
  EXPECT_EQ(sheet_of(*result, "VeryHidden")["hidden"], true);
  EXPECT_EQ(sheet_of(*result, "Empty"), (json{{"name", "Empty"},
                                              {"hidden", false},
                                              {"firstColumn", 0},
                                              {"width", 0},
                                              {"rows", json::array()},
                                              {"truncated", false}}));
  // Blanks before a value are kept and those after the last one dropped: row 1 has three texts in
  // a sheet four columns wide, while "d" needs three blanks in front to stay in the fourth column.
  EXPECT_EQ(sheet_of(*result, "Gaps"),
            (json{{"name", "Gaps"},
                  {"hidden", false},
                  {"firstColumn", 0},
                  {"width", 4},
                  {"rows", {{1, {"a", "", "c"}}, {2, {"", "", "", "d"}}}},
                  {"truncated", false}}));
  const json data = sheet_of(*result, "Data");
  // Columns count from 0, so 2 is column C. The text "only F" stands at index 3 of its row, and 2
  // + 3 = 5 is column F.
  EXPECT_EQ(data["firstColumn"], 2);
  EXPECT_EQ(data["width"], 4);
  EXPECT_EQ(data["truncated"], false);
  // The first number is the sheet's own row, not a position in the list: the used range starts at
  // row 5.
  const json expected_rows = {
      {5, {"name", "", "1"}},
      {6, {"0.5", "10000000000000000"}},
      {7, {"padded text", "TRUE", "FALSE"}},
      {8, {"two  lines"}},
      {9, {std::string(1000, 'x') + "\u2026"}},
      {10, {"", "", "", "only F"}},
      {11, {"=SUM(A1:A3) [not computed]"}},
      {12, {"-3", "1234.5678"}},
      {13, {"#Div0", "#NA"}},
      {14, {"2024-01-01", "12:00", "2024-01-01 13:30", "1.25"}},
  };
  // Has to stop the test on a difference, since the loop indexes both lists.
  ASSERT_EQ(data["rows"].size(), expected_rows.size()) << data["rows"].dump();
  for (std::size_t i = 0; i < expected_rows.size(); ++i) {
    EXPECT_EQ(data["rows"][i], expected_rows[i]) << i;
  }
}

TEST(DocumentsSpreadsheet, dates_follow_the_workbooks_1904_system) {
  const auto result = docs::convert(document_fixtures::file("dates1904.xlsx"), "spreadsheet");
  // The 1904 system counts the same day 1,462 lower than the 1900 system, where 2024-01-01 is
  // serial 45292, so reading the flag wrongly would move the second cell by about four years.
  ASSERT_TRUE(result) << result.error();
  // Serial 0 is below one day: only the time of day shows.
  EXPECT_EQ((*result)["sheets"][0]["rows"], json({{1, {"00:00", "2024-01-01"}}}));
}

TEST(DocumentsSpreadsheet, row_and_cell_budgets_stop_a_sheet_and_later_sheets_share_what_is_left) {
  const auto result = docs::convert(document_fixtures::file("budgets.xlsx"), "spreadsheet");
  ASSERT_TRUE(result) << result.error();
  const json rows = sheet_of(*result, "Rows");
  EXPECT_EQ(rows["rows"].size(), 20'000u);
  // The fixture numbers its rows from 0, so "r19999" is row 20,000, the last one inside the limit.
  EXPECT_EQ(rows["rows"].back(), json({20'000, {"r19999", "19999"}}));
  EXPECT_EQ(rows["truncated"], true);
  // Reaching the row limit ends only that sheet; the next one is read in full.
  EXPECT_EQ(sheet_of(*result, "After")["rows"], json({{1, {"still read"}}}));
  EXPECT_EQ(sheet_of(*result, "After")["truncated"], false);
  const json wide = sheet_of(*result, "Wide");
  // Exactly 20,000 rows fit, so the sheet does not count as truncated.
  EXPECT_EQ(wide["rows"].size(), 20'000u);
  EXPECT_EQ(wide["width"], 18);
  EXPECT_EQ(wide["truncated"], false);
  // Every cell of the budget is spent: a later row gets nothing.
  const json late = sheet_of(*result, "Late");
  EXPECT_EQ(late["rows"], json::array());
  // The flag is what tells this sheet from a really empty one, which also has no rows.
  EXPECT_EQ(late["truncated"], true);
}

TEST(DocumentsSpreadsheet, the_text_budget_counts_bytes_plus_four_per_cell) {
  // Upper-case extension accepted. Each 1,200-character cell is cut to 1,000
  // and "…" (1,003 bytes, cost 1,007): 4,965 rows fit 5,000,000 and 245 are left.
  const auto result = docs::convert(document_fixtures::file("texts.XLSX"), "spreadsheet");
  ASSERT_TRUE(result) << result.error();
  const json long_sheet = sheet_of(*result, "Long");
  // 4,965 rows cost 4,999,755; one more would need 1,007 and only 245 are left.
  EXPECT_EQ(long_sheet["rows"].size(), 4'965u);
  EXPECT_EQ(long_sheet["truncated"], true);
  // 200 letters and 4 for the cell make 204, which still fits in the 245 left over by the first
  // sheet.
  EXPECT_EQ(sheet_of(*result, "Next")["rows"], json({{1, {std::string(200, 'y')}}}));
}

TEST(DocumentsSpreadsheet, a_sheet_that_cannot_be_read_is_an_error_entry_and_the_rest_go_on) {
  const auto result = docs::convert(document_fixtures::file("broken_sheet.xlsm"), "spreadsheet");
  ASSERT_TRUE(result) << result.error();
  const json sheets = (*result)["sheets"];
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0]["rows"], json({{1, {"one"}}}));
  EXPECT_EQ(sheets[1]["name"], "Broken");
  // The wording comes from the reader, so the test asks only for some text.
  EXPECT_TRUE(sheets[1]["error"].is_string());
  EXPECT_FALSE(sheets[1]["error"].get<std::string>().empty());
  EXPECT_EQ(sheets[1]["rows"], json::array());
  // An error entry leaves out the visibility field that readable sheets have.
  EXPECT_FALSE(sheets[1].contains("hidden"));
  EXPECT_EQ(sheets[2]["rows"], json({{1, {"three"}}}));
}

TEST(DocumentsSpreadsheet, only_xlsx_and_xlsm_files_are_opened) {
  test_support::TempDir dir("bv-pi-sheets");
  // The extension is accepted here, so the failure comes from opening the content; the file
  // without an extension is refused by its name alone.
  test_support::write_file(dir.file("book.xlsm"), "not a zip");
  test_support::write_file(dir.file("noext"), "x");
  const std::string refused = "only .xlsx and .xlsm workbooks can be read; save it as .xlsx";
  EXPECT_EQ(docs::convert(document_fixtures::file("old.xls"), "spreadsheet"), error(refused));
  EXPECT_EQ(docs::convert(dir.file("noext"), "spreadsheet"), error(refused));
  const auto broken = docs::convert(dir.file("book.xlsm"), "spreadsheet");
  ASSERT_FALSE(broken);
  // Only the beginning is fixed; the rest is the reason given for the failed opening.
  EXPECT_TRUE(broken.error().starts_with("could not open the workbook: ")) << broken.error();
}

TEST(DocumentsCellText, each_value_kind_has_its_text) {
  struct Case {
    xlsx::Value value;
    bool date1904;
    std::string text;
  };
  // Text is trimmed, no-break spaces included, and each line break character becomes one space, so
  // "\r\n" gives two. The cut counts characters, not bytes: 999 letters and two "é" are 1,001
  // characters, so one "é" stays. A date's fraction is its time: .75 of a day is 18:00. Serials
  // below 1 show the time alone. Serial 60, the 29 February 1900 that never existed, and negative
  // serials stay plain numbers.
  const std::vector<Case> cases = {
      {std::monostate{}, false, ""},
      {1.0, false, "1"},
      {-0.0, false, "0"},
      {0.5, false, "0.5"},
      {1e16, false, "10000000000000000"},
      {999'999'999'999'999.0, false, "999999999999999"},
      {1e15, false, "1000000000000000"},
      {-2.5e-7, false, "-0.00000025"},
      {std::nan(""), false, "NaN"},
      {std::numeric_limits<double>::infinity(), false, "inf"},
      {-std::numeric_limits<double>::infinity(), false, "-inf"},
      {std::string(" \u00a0 text\t"), false, "text"},
      {std::string("a\r\nb\nc\rd"), false, "a  b c d"},
      {std::string(1000, 'z'), false, std::string(1000, 'z')},
      {std::string(1001, 'z'), false, std::string(1000, 'z') + "\u2026"},
      {std::string(999, 'z') + "\u00e9\u00e9", false, std::string(999, 'z') + "\u00e9\u2026"},
      {true, false, "TRUE"},
      {false, false, "FALSE"},
      {xlsx::DateTime{45292, false}, false, "2024-01-01"},
      {xlsx::DateTime{45292.75, false}, false, "2024-01-01 18:00"},
      {xlsx::DateTime{0.5, false}, false, "12:00"},
      {xlsx::DateTime{0, false}, true, "00:00"},
      {xlsx::DateTime{60, false}, false, "60"},
      {xlsx::DateTime{-1.5, false}, false, "-1.5"},
      {xlsx::DateTime{1.25, true}, false, "1.25"},
      {xlsx::IsoDateTime{"2024-01-01T10:00:00"}, false, "2024-01-01T10:00:00"},
      {xlsx::IsoDuration{"PT1H"}, false, "PT1H"},
      {xlsx::ErrorKind::div0, false, "#Div0"},
      {xlsx::ErrorKind::na, false, "#NA"},
      {xlsx::ErrorKind::name, false, "#Name"},
      {xlsx::ErrorKind::null, false, "#Null"},
      {xlsx::ErrorKind::num, false, "#Num"},
      {xlsx::ErrorKind::ref, false, "#Ref"},
      {xlsx::ErrorKind::value, false, "#Value"},
      {xlsx::ErrorKind::getting_data, false, "#GettingData"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Names the failing case by its index, as many of the texts look alike.
    SCOPED_TRACE(i);
    EXPECT_EQ(docs::cell_text(cases[i].value, cases[i].date1904), cases[i].text);
  }
}

TEST(DocumentsCellText, numbers_match_numpys_shortest_positional_text) {
  // The fixed seed makes a failure repeatable with the same build.
  std::mt19937_64 random(20261216);
  // Chosen edges: sums that are not exact in binary, the smallest and largest positive doubles,
  // and values about the size where halves or odd integers are the last digits a double can hold.
  std::vector<double> numbers = {
      0.1,        0.2 + 0.1,          1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308,
      1e15 + 0.5, 4503599627370497.0, 1e22,    1e-7};
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 400; ++i)
    numbers.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  for (int i = 0; i < 200; ++i) {
    // Random bits reach exponents far outside the range drawn above. Infinities and NaN are left
    // out here; the cell text cases cover them.
    const double bits = std::bit_cast<double>(random());
    if (std::isfinite(bits)) numbers.push_back(bits);
  }
  test_support::TempDir dir("bv-pi-numbers");
  std::string hex;
  for (const double n : numbers) {
    char line[64];
    // Hexadecimal floats are exact, so Python reads back the very same double. The longest such
    // line is about 25 characters.
    std::snprintf(line, sizeof line, "%a\n", n);
    hex += line;
  }
  test_support::write_file(dir.file("numbers.txt"), hex);
  // The trim option drops trailing zeros and a bare decimal point, so 1.0 prints as "1", as a cell
  // shows it.
  const std::string printed = test_support::command_output(
      "/usr/bin/python3 -c 'import sys, numpy\n"
      "for h in open(sys.argv[1]): print(numpy.format_float_positional(float.fromhex(h), "
      "trim=\"-\"))' '" +
      dir.file("numbers.txt").string() + "'");
  const std::vector<std::string> expected = test_support::split_lines(printed);
  // Lines are paired with numbers by index; this also stops the test when Python or numpy is not
  // there and prints nothing.
  ASSERT_EQ(expected.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // numpy keeps the sign of a negative zero; a cell shows 0.
    if (numbers[i] == 0) continue;
    EXPECT_EQ(docs::number_text(numbers[i]), expected[i]) << numbers[i];
  }
}

}  // namespace
