#include "xlsx/sheet_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/support/crafted_documents.h"
#include "ooxml/support/zip_writer.h"
#include "xlsx/workbook.h"

namespace {

struct Seen {
  std::string ref;
  std::string value;
  std::string inline_text;
  std::string formula;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.ref << " v=" << s.value << " is=" << s.inline_text << " f=" << s.formula;
}

// The cells of a sheet given as its XML.
std::vector<Seen> cells_of(const std::string& sheet_xml) {
  std::vector<Seen> seen;
  xlsx::SheetCells cells([&](const xlsx::SheetCell& c) {
    seen.push_back({xlsx::ref_text(c.ref), std::string(c.value.value_or("-")),
                    std::string(c.inline_text.value_or("-")),
                    c.formula ? std::string(*c.formula) + "|" + std::string(c.formula_type) + "|" +
                                    std::string(c.formula_group)
                              : "-"});
    return true;
  });
  EXPECT_TRUE(ooxml::read_xml(sheet_xml, cells).has_value()) << sheet_xml;
  return seen;
}

std::string sheet(const std::string& data) {
  return "<worksheet><sheetData>" + data + "</sheetData></worksheet>";
}

TEST(XlsxSheetCells, places_come_from_references_or_from_the_order_of_rows_and_cells) {
  struct Case {
    std::string name;
    std::string data;
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {"own references", R"(<row r="2"><c r="B2"/><c r="D2"/></row>)", {"B2", "D2"}},
      {"cells after a reference follow it",
       R"(<row r="3"><c r="C3"/><c/><c/></row>)",
       {"C3", "D3", "E3"}},
      {"rows without a number follow the previous row",
       R"(<row><c/></row><row><c/><c/></row>)",
       {"A1", "A2", "B2"}},
      {"a cell's own row moves the row",
       R"(<row r="1"><c r="A7"/><c/></row><row><c/></row>)",
       {"A7", "B7", "A8"}},
      {"a malformed reference is placed by order",
       R"(<row r="1"><c r="a1"/><c r="1A"/><c r="XFE1"/></row>)",
       {"A1", "B1", "C1"}},
      {"past the last column nothing more is placed",
       R"(<row r="1"><c r="XFD1"/><c/><c r="A1"/></row>)",
       {"XFD1", "A1"}},
      {"past the last row nothing is placed",
       R"(<row r="1048577"><c/></row><row r="1048576"><c/></row>)",
       {"A1048576"}},
      {"cells outside rows or outside the data are none",
       R"(<c r="A1"/><row r="1"><c r="B1"/></row>)",
       {"B1"}},
      {"any prefix, quotes and white space",
       "<x:row r='4'><x:c\tr='B4'/><x:c\nr = \"C4\" /></x:row>",
       {"B4", "C4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> refs;
    for (const Seen& s : cells_of(sheet(c.data))) refs.push_back(s.ref);
    EXPECT_EQ(refs, c.refs) << c.name;
  }
  // Elements named c elsewhere in the sheet are no cells.
  EXPECT_TRUE(cells_of("<worksheet><sheetData/><extLst><row><c r=\"A1\"/></row></extLst>"
                       "</worksheet>")
                  .empty());
}

TEST(XlsxSheetCells, values_inline_strings_and_formulas_are_read_with_their_attributes) {
  const auto seen = cells_of(sheet(
      R"(<row r="1"><c r="A1"><v>4&amp;2</v></c><c r="B1" t="inlineStr"><is><t>plain</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><r><t>rich </t></r><r><rPr/><t>text</t></r><rPh><t>PH</t></rPh></is></c>)"
      R"(<c r="D1"><f t="shared" si="3">A1*2</f><v>8</v></c><c r="E1"><f t="shared" si="3"/></c></row>)"));
  const std::vector<Seen> expected = {
      {"A1", "4&2", "-", "-"},       {"B1", "-", "plain", "-"},
      {"C1", "-", "rich text", "-"}, {"D1", "8", "-", "A1*2|shared|3"},
      {"E1", "-", "-", "|shared|3"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(XlsxSheetCells, a_cell_text_is_cut_at_the_largest_a_cell_may_hold) {
  const std::string long_text(xlsx::max_cell_text_bytes + 500, 'x');
  // A multi-byte character straddles the cut: it is left out whole.
  const std::string straddling =
      std::string(xlsx::max_cell_text_bytes - 1, 'y') + "\xE2\x82\xAC" + "tail";
  const auto seen =
      cells_of(sheet("<row><c><v>" + long_text + "</v></c><c t=\"inlineStr\"><is><t>" + straddling +
                     "</t></is></c></row>"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, std::string(xlsx::max_cell_text_bytes, 'x'));
  EXPECT_EQ(seen[1].inline_text, std::string(xlsx::max_cell_text_bytes - 1, 'y'));
}

// The bounding rectangle of every cell of the workbook's first sheet, as
// "A1:C5".
std::string bounds_of(const crafted::Entries& entries) {
  const std::string bytes = zip_test::zip_bytes(entries);
  auto package = ooxml::Package::open_memory(bytes);
  EXPECT_TRUE(package.has_value());
  auto sheets = xlsx::read_sheet_list(*package);
  EXPECT_TRUE(sheets.has_value()) << sheets.error();
  if (!sheets || sheets->empty()) return "no sheet";
  xlsx::CellRef first{UINT32_MAX, UINT32_MAX}, last{0, 0};
  const Status read =
      xlsx::read_sheet_cells(*package, sheets->front().part, [&](const xlsx::SheetCell& c) {
        first = {std::min(first.row, c.ref.row), std::min(first.column, c.ref.column)};
        last = {std::max(last.row, c.ref.row), std::max(last.column, c.ref.column)};
        return true;
      });
  EXPECT_TRUE(read.has_value()) << read.error();
  return xlsx::ref_text(first) + ":" + xlsx::ref_text(last);
}

TEST(XlsxSheetCells, every_way_of_writing_a_cell_finds_the_same_cells) {
  using crafted::CellDisguise;
  for (const CellDisguise disguise :
       {CellDisguise::single_quoted_reference, CellDisguise::namespace_prefix,
        CellDisguise::tab_before_attribute, CellDisguise::part_outside_worksheets,
        CellDisguise::no_reference}) {
    EXPECT_EQ(bounds_of(crafted::xlsx_disguised_corners(disguise, 4000, 4000)), "A1:EWV4000")
        << static_cast<int>(disguise);
  }
}

}  // namespace
