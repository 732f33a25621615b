/*
 * Builds small xlsx packages in memory from XML fixtures, opens them through the workbook reader
 * and checks sheets, values, formulas and refusals. The fixture tests share one list of zip
 * entries, and a test that needs a damaged or extreme part replaces one entry before zipping.
 * Expected results are tied to exact cells in the fixtures, so changing a fixture means tracing
 * its effect on several tests. The remaining tests use tables of cases to check the reference,
 * date, number-format and formula-shift helpers directly, without a package.
 */
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/package.h"
#include "ooxml/support/crafted_documents.h"
#include "ooxml/support/zip_writer.h"
#include "xlsx/dates.h"
#include "xlsx/detail/formula_shift.h"
#include "xlsx/detail/number_format.h"

namespace {

using xlsx::Value;

// The sheet kind comes from the relationship Type, since the sheet elements in the workbook part
// carry none. Targets are written both ways: most are relative to xl/, while rId2 starts with a
// slash and counts from the package root. The rId4 target has no entry in workbook_entries, so
// opening and listing must work even when a sheet's own part is absent.
const char* const workbook_rels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="/xl/chartsheets/sheet1.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>
<Relationship Id="rId4" Type="http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet" Target="macrosheets/sheet1.xml"/>
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)";

const char* const package_rels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// Only the date system varies. With false, the workbookPr element is still written but has no
// date1904 attribute, so the tests also cover the default. Data and Macro have no state attribute,
// which has to be read as visible.
std::string workbook_xml(bool date1904) {
  return std::string(
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
         (date1904 ? R"(<workbookPr date1904="1"/>)" : "<workbookPr/>") +
         R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Chart" sheetId="2" r:id="rId2" state="hidden"/>
<sheet name="Secret" sheetId="3" r:id="rId3" state="veryHidden"/><sheet name="Macro" sheetId="4" r:id="rId4"/></sheets></workbook>)";
}

// Cells refer to these by zero-based position. String 1 is split into two runs that must be joined
// with the trailing space of the first kept, giving "rich text"; the phonetic run must not become
// part of it.
const char* const shared_strings =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh><t>PHONETIC</t></rPh></si>
</sst>)";

// Style 0 general, 1 built-in date (14), 2 custom date-time, 3 elapsed hours,
// 4 a number format whose quoted text holds date letters.
const char* const styles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd hh:mm"/><numFmt numFmtId="165" formatCode="[h]:mm:ss"/>
<numFmt numFmtId="166" formatCode="0.00 &quot;days&quot;"/></numFmts>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>
</styleSheet>)";

// The s attribute is a position in the cellXfs list of the styles part, not a number format id.
// The last row and its first two cells have no reference, so they follow on from what came before:
// row 7, columns A and B. C6 defines shared formula 0, and D6 and E7 only name it; E7 gets it
// although it lies outside the declared area C6:D7.
const char* const sheet1 =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2"><v>42.5</v></c></row>
<row r="3"><c r="B3" t="b"><v>1</v></c><c r="C3" t="e"><v>#DIV/0!</v></c><c r="D3" s="1"><v>45292</v></c></row>
<row r="4"><c r="B4" s="2"><v>45292.5</v></c><c r="C4" s="3"><v>1.5</v></c><c r="D4" s="4"><v>3</v></c></row>
<row r="5"><c r="B5" t="inlineStr"><is><t>inline</t></is></c><c r="C5" t="d"><v>2024-03-01T10:00:00</v></c><c r="D5" t="d"><v>PT36H</v></c></row>
<row r="6"><c r="B6"><f>SUM(D2:D3)</f><v>45334.5</v></c><c r="C6"><f t="shared" ref="C6:D7" si="0">B2&amp;A$1</f></c><c r="D6"><f t="shared" si="0"/></c></row>
<row><c><v>7</v></c><c><v>8</v></c><c r="E7"><f t="shared" si="0"/></c></row>
</sheetData></worksheet>)";

const char* const sheet2 =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";

// The order matters: tests replace entries by position, with 1 the workbook part and 5 the first
// worksheet. A new entry belongs at the end, or those indexes must change too.
zip_test::Entries workbook_entries(bool date1904) {
  return {{"_rels/.rels", package_rels},
          {"xl/workbook.xml", workbook_xml(date1904)},
          {"xl/_rels/workbook.xml.rels", workbook_rels},
          {"xl/sharedStrings.xml", shared_strings},
          {"xl/styles.xml", styles},
          {"xl/worksheets/sheet1.xml", sheet1},
          {"xl/worksheets/sheet2.xml", sheet2},
          {"xl/chartsheets/sheet1.xml", "<chartsheet/>"}};
}

TEST(XlsxWorkbook, lists_sheets_with_their_kind_visibility_and_part) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(false));
  auto book = xlsx::Workbook::open_memory(bytes);
  ASSERT_TRUE(book.has_value()) << book.error();
  const auto& sheets = book->sheets();
  ASSERT_EQ(sheets.size(), 4u);
  EXPECT_EQ(sheets[0].name, "Data");
  EXPECT_EQ(sheets[0].kind, xlsx::SheetKind::worksheet);
  EXPECT_EQ(sheets[0].visibility, xlsx::Visibility::visible);
  EXPECT_EQ(sheets[0].part, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheets[1].kind, xlsx::SheetKind::chartsheet);
  EXPECT_EQ(sheets[1].visibility, xlsx::Visibility::hidden);
  // The absolute target loses its leading slash, so both ways of writing a target end in the same
  // form of part name.
  EXPECT_EQ(sheets[1].part, "xl/chartsheets/sheet1.xml");
  EXPECT_EQ(sheets[2].visibility, xlsx::Visibility::very_hidden);
  EXPECT_EQ(sheets[3].kind, xlsx::SheetKind::macrosheet);
  EXPECT_FALSE(book->date1904());
}

TEST(XlsxWorkbook, cells_keep_their_kinds) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(false));
  auto book = xlsx::Workbook::open_memory(bytes);
  ASSERT_TRUE(book.has_value());
  const auto range = book->values(0);
  ASSERT_TRUE(range.has_value()) << range.error();
  // Rows 2..7, columns A..D (row 7's unnamed cells start at A).
  EXPECT_EQ(range->start, (xlsx::CellRef{1, 0}));
  // Rows 2 to 7 give 7 - 2 + 1 = 6.
  EXPECT_EQ(range->height, 6u);
  // E7 would make a fifth column, but it has a formula and no stored result, so it does not widen
  // the range of values.
  EXPECT_EQ(range->width, 4u);
  struct Case {
    std::string ref;
    Value value;
  };
  // A2 is inside the rectangle but not in the sheet, so it reads as empty. The flag in DateTime is
  // true only for C4, whose style shows elapsed hours; D3 and B4 are points in time. D4 stays a
  // plain number because the d and y in its format are inside quotes.
  const Case cases[] = {
      {"A2", std::monostate{}},
      {"B2", std::string("plain")},
      {"C2", std::string("rich text")},
      {"D2", 42.5},
      {"B3", true},
      {"C3", xlsx::ErrorKind::div0},
      {"D3", xlsx::DateTime{45292, false}},
      {"B4", xlsx::DateTime{45292.5, false}},
      {"C4", xlsx::DateTime{1.5, true}},
      {"D4", 3.0},
      {"B5", std::string("inline")},
      {"C5", xlsx::IsoDateTime{"2024-03-01T10:00:00"}},
      {"D5", xlsx::IsoDuration{"PT36H"}},
      {"B6", 45334.5},
      {"C6", std::monostate{}},  // a formula without a stored result
      {"A7", 7.0},
      {"B7", 8.0},
  };
  for (const Case& c : cases) {
    // Parsed references are zero-based sheet positions, while at() takes offsets from the start of
    // the range. D4 parses to row 3, column 3, and with the range starting at row 1, column 0 it
    // is read as at(2, 3).
    const auto ref = xlsx::parse_ref(c.ref).value();
    EXPECT_EQ(range->at(ref.row - range->start.row, ref.column - range->start.column), c.value)
        << c.ref;
  }
}

TEST(XlsxWorkbook, formulas_come_without_their_sign_and_shared_ones_move_to_their_cell) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(false));
  auto book = xlsx::Workbook::open_memory(bytes);
  ASSERT_TRUE(book.has_value());
  const auto formulas = book->formulas(0);
  ASSERT_TRUE(formulas.has_value()) << formulas.error();
  // This range spans the formula cells alone, so it starts at B6, not at A2 as the values do.
  // Offsets from one range must not be used on the other.
  EXPECT_EQ(formulas->start, (xlsx::CellRef{5, 1}));
  auto at = [&](std::string_view ref) {
    const auto r = xlsx::parse_ref(ref).value();
    return formulas->at(r.row - formulas->start.row, r.column - formulas->start.column);
  };
  EXPECT_EQ(at("B6"), "SUM(D2:D3)");
  EXPECT_EQ(at("C6"), "B2&A$1");
  // D6 is one column right of C6, so B2 becomes C2 and A$1 becomes B$1.
  EXPECT_EQ(at("D6"), "C2&B$1");
  // E7 is one row down and two columns right of C6. B2 becomes D3, while A$1 moves its column only
  // and becomes C$1.
  EXPECT_EQ(at("E7"), "D3&C$1");
}

TEST(XlsxWorkbook, the_1904_date_system_is_read_and_an_empty_sheet_has_an_empty_range) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(true));
  auto book = xlsx::Workbook::open_memory(bytes);
  ASSERT_TRUE(book.has_value());
  EXPECT_TRUE(book->date1904());
  // Sheet 2 is the veryHidden one; visibility is reported in the sheet list but does not stop its
  // cells from being read.
  const auto empty = book->values(2);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  const auto chart = book->values(1);  // a chart sheet's part holds no cells
  ASSERT_TRUE(chart.has_value());
  EXPECT_TRUE(chart->empty());
  // The workbook lists four sheets, so index 9 must give an error and not an empty range, which
  // would look like a sheet without cells.
  EXPECT_FALSE(book->values(9).has_value());
}

TEST(XlsxWorkbook, broken_workbooks_are_errors) {
  zip_test::Entries no_workbook = {{"xl/other.xml", "<x/>"}};
  EXPECT_FALSE(xlsx::Workbook::open_memory(zip_test::zip_bytes(no_workbook)).has_value());
  EXPECT_FALSE(xlsx::Workbook::open_memory("not a zip").has_value());
  auto entries = workbook_entries(false);
  entries[1].second = "<workbook><sheets>";  // malformed XML
  EXPECT_FALSE(xlsx::Workbook::open_memory(zip_test::zip_bytes(entries)).has_value());
}

TEST(XlsxWorkbook, a_range_too_large_to_allocate_is_refused) {
  auto entries = workbook_entries(false);
  // Two cells in opposite corners are enough: the rectangle between them has 1,048,576 x 16,384 =
  // 17,179,869,184 cells. The size must therefore be judged from the corners and not from the
  // number of stored cells.
  entries[5].second =
      R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row></sheetData></worksheet>)";
  const std::string bytes = zip_test::zip_bytes(entries);
  auto book = xlsx::Workbook::open_memory(bytes);
  // Opening succeeds, because the refusal belongs to reading the range and the other sheets stay
  // usable.
  ASSERT_TRUE(book.has_value());
  const auto range = book->values(0);
  ASSERT_FALSE(range.has_value());
  EXPECT_NE(range.error().find("more than the reader's"), std::string::npos) << range.error();
}

TEST(XlsxCellRef, references_read_and_write_back) {
  struct Case {
    std::string text;
    std::optional<xlsx::CellRef> ref;
  };
  // Columns count in letters without a zero digit: Z is 25, AA is 26 and XFD, the last one, is
  // 16,383. XFE1 and A1048577 are each one step past the sheet's edge. Lowercase letters, row 0
  // and a reference lacking its letters or its digits are refused as well.
  for (const Case& c :
       {Case{"A1", xlsx::CellRef{0, 0}}, Case{"Z100000", xlsx::CellRef{99'999, 25}},
        Case{"AA3", xlsx::CellRef{2, 26}}, Case{"XFD1048576", xlsx::CellRef{1'048'575, 16'383}},
        Case{"XFE1", std::nullopt}, Case{"A1048577", std::nullopt}, Case{"a1", std::nullopt},
        Case{"A0", std::nullopt}, Case{"1A", std::nullopt}, Case{"A", std::nullopt},
        Case{"", std::nullopt}}) {
    EXPECT_EQ(xlsx::parse_ref(c.text), c.ref) << c.text;
    // Only accepted references are written back, and the text must match exactly.
    if (c.ref) {
      EXPECT_EQ(xlsx::ref_text(*c.ref), c.text);
    }
  }
  EXPECT_EQ(xlsx::error_text(xlsx::ErrorKind::getting_data), "#GETTING_DATA");
  EXPECT_EQ(xlsx::error_from_text("#N/A"), xlsx::ErrorKind::na);
  // An unknown error text gives no value, so callers must handle that case.
  EXPECT_FALSE(xlsx::error_from_text("#OTHER").has_value());
}

TEST(XlsxDates, serials_become_calendar_dates_under_both_systems) {
  using C = xlsx::CivilDateTime;
  struct Case {
    double serial;
    bool date1904;
    std::optional<C> civil;
  };
  // Serial 60 has no calendar date, so serials on its two sides need different offsets: 59 is 28
  // February and 61 is 1 March. The fraction is the part of the day, so .75 is 18:00. The same
  // day, 1 January 2024, is 45292 in one system and 43830 in the other, 1,462 apart. Negative
  // serials and those beyond the year 9999 give no date.
  for (const Case& c :
       {Case{45292, false, C{2024, 1, 1, 0, 0, 0}}, Case{1, false, C{1900, 1, 1, 0, 0, 0}},
        Case{59, false, C{1900, 2, 28, 0, 0, 0}},
        Case{60, false, std::nullopt},  // the 1900-02-29 that never was
        Case{61, false, C{1900, 3, 1, 0, 0, 0}}, Case{0.5, false, C{1899, 12, 31, 12, 0, 0}},
        Case{45292.75, false, C{2024, 1, 1, 18, 0, 0}}, Case{0, true, C{1904, 1, 1, 0, 0, 0}},
        Case{43830, true, C{2024, 1, 1, 0, 0, 0}}, Case{-1, false, std::nullopt},
        Case{3e6, false, std::nullopt}}) {
    EXPECT_EQ(xlsx::to_civil(c.serial, c.date1904), c.civil) << c.serial << " " << c.date1904;
  }
}

TEST(XlsxNumberFormats, date_and_duration_formats_are_told_from_plain_ones) {
  using xlsx::detail::FormatKind;
  struct Case {
    std::string code;
    FormatKind kind;
  };
  // Letters count only where they are format codes. The d in [Red], in quoted text or after a
  // backslash must not make a date, and the locale prefix [$-409] is passed over so that the d
  // after it does. Brackets around h or mm mean elapsed time and turn the format into a duration.
  for (const Case& c :
       {Case{"yyyy-mm-dd", FormatKind::date}, Case{"h:mm AM/PM", FormatKind::date},
        Case{"[h]:mm:ss", FormatKind::duration}, Case{"[mm]:ss", FormatKind::duration},
        Case{"0.00", FormatKind::plain}, Case{"General", FormatKind::plain},
        Case{"0 \"days\"", FormatKind::plain}, Case{"[Red]0.00", FormatKind::plain},
        Case{"#,##0;[Red]-#,##0", FormatKind::plain}, Case{"\\d0", FormatKind::plain},
        Case{"[$-409]d-mmm", FormatKind::date}}) {
    EXPECT_EQ(xlsx::detail::format_code_kind(c.code), c.kind) << c.code;
  }
  // Built-in ids need no numFmt entry in the styles part, so their kind has to be known from the
  // id alone. Cell D3 of the fixture depends on this for id 14.
  EXPECT_EQ(xlsx::detail::builtin_format_kind(14), FormatKind::date);
  EXPECT_EQ(xlsx::detail::builtin_format_kind(46), FormatKind::duration);
  EXPECT_EQ(xlsx::detail::builtin_format_kind(2), FormatKind::plain);
}

TEST(XlsxFormulaShift, relative_references_move_and_absolute_parts_stay) {
  struct Case {
    std::string formula;
    // Signed, because a formula can also move up or left.
    std::int64_t rows, columns;
    std::string moved;
  };
  // A dollar sign fixes only the part that follows it, so $A1 moved by 2 and 2 becomes $A3. Text
  // that merely resembles a reference must stay: the function name LOG10, a string literal, a
  // quoted sheet name. A1 moved up one row would leave the sheet and becomes #REF!.
  for (const Case& c : {Case{"A1+B2", 1, 1, "B2+C3"}, Case{"$A1+A$1+$A$1", 2, 2, "$A3+C$1+$A$1"},
                        Case{"SUM(A1:A3)", 0, 1, "SUM(B1:B3)"},
                        Case{"LOG10(A1)", 1, 0, "LOG10(A2)"}, Case{"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
                        Case{"'Sheet A1'!A1", 1, 0, "'Sheet A1'!A2"}, Case{"A1", -1, 0, "#REF!"},
                        Case{"Sheet1!B2", 0, -1, "Sheet1!A2"}, Case{"TRUE", 3, 3, "TRUE"}}) {
    EXPECT_EQ(xlsx::detail::shift_formula(c.formula, c.rows, c.columns), c.moved) << c.formula;
  }
}

}  // namespace

namespace {

TEST(XlsxWorkbook, values_come_one_by_one_in_the_sheets_order_until_told_to_stop) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(false));
  auto book = xlsx::Workbook::open_memory(bytes);
  ASSERT_TRUE(book.has_value());
  std::vector<std::string> refs;
  // The callback stores the reference before it compares the size, so the fourth cell is still
  // recorded and then ends the reading. Stopping early counts as success, not as an error.
  ASSERT_TRUE(book->read_values(0,
                                [&](xlsx::CellRef ref, const Value&) {
                                  refs.push_back(xlsx::ref_text(ref));
                                  return refs.size() < 4;
                                })
                  .has_value());
  EXPECT_EQ(refs, (std::vector<std::string>{"B2", "C2", "D2", "B3"}));
  EXPECT_FALSE(book->read_values(9, [](xlsx::CellRef, const Value&) { return true; }).has_value());
}

TEST(XlsxWorkbook, a_shared_string_named_by_many_cells_costs_its_size_only_up_to_the_budget) {
  // 300 cells of one string cut to a cell's largest text: more than a range
  // may hold in all.
  const std::string many = zip_test::zip_bytes(crafted::xlsx_shared_string_fanout(200'000, 300));
  // The workbook opens without complaint; the text limit applies once a range is built, where
  // every cell counts the shared string again.
  auto book = xlsx::Workbook::open_memory(many);
  ASSERT_TRUE(book.has_value()) << book.error();
  const auto range = book->values(0);
  ASSERT_FALSE(range.has_value());
  EXPECT_EQ(range.error(),
            "the sheet holds more than 32 MiB of text, more than the reader's limit");

  // Fewer cells fit, each with the cut text.
  const std::string few = zip_test::zip_bytes(crafted::xlsx_shared_string_fanout(200'000, 3));
  auto small = xlsx::Workbook::open_memory(few);
  ASSERT_TRUE(small.has_value());
  const auto cells = small->values(0);
  ASSERT_TRUE(cells.has_value()) << cells.error();
  ASSERT_EQ(cells->height, 3u);
  // The last of the three cells is checked, so the cut must hold for repeated uses of the string
  // and not just for the first.
  EXPECT_EQ(std::get<std::string>(cells->at(2, 0)).size(), xlsx::max_cell_text_bytes);
}

TEST(XlsxWorkbook, the_sheet_list_is_read_without_the_rest_of_the_workbook) {
  const std::string bytes = zip_test::zip_bytes(workbook_entries(false));
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  const auto sheets = xlsx::read_sheet_list(*package);
  ASSERT_TRUE(sheets.has_value()) << sheets.error();
  ASSERT_EQ(sheets->size(), 4u);
  EXPECT_EQ((*sheets)[2].part, "xl/worksheets/sheet2.xml");
  EXPECT_EQ((*sheets)[3].kind, xlsx::SheetKind::macrosheet);
  // This is a readable zip package whose workbook part has the wrong root element. The package
  // therefore opens, and the failure has to come from reading the sheet list.
  const std::string other = zip_test::zip_bytes({{"xl/workbook.xml", "<book/>"}});
  auto not_a_book = ooxml::Package::open_memory(other);
  ASSERT_TRUE(not_a_book.has_value());
  EXPECT_EQ(xlsx::read_sheet_list(*not_a_book).error(),
            "the file is damaged or is not an Excel workbook");
}

}  // namespace
