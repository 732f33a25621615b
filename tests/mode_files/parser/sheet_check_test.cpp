/*
 * Builds small spreadsheet archives and checks whether the size check lets them through. The check
 * measures the rectangle that a sheet's cells span, not how many cells are stored, and refuses one
 * of more than 2000000 cells with a fixed text. One entry point takes a path and the other takes
 * the archive's bytes; in both, a status with a value means the file passes. The tests cover the
 * exact limit, how cells are recognised and placed, tags cut between two read pieces, and files
 * that fail before any cell matters.
 */
#include "mode_files/parser/sheet_check.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/support/crafted_documents.h"
#include "ooxml/support/zip_writer.h"
#include "support/files.h"

namespace {

namespace parser = mode_files::parser;

const char* const too_large_text =
    "This spreadsheet is too large to read: a sheet spans more than 2000000 cells.";

// Wraps rows in the least XML the check needs. The archives built from it hold sheet parts alone,
// with no workbook part, so these sheets are found by their entry names.
std::string sheet(const std::string& cells) {
  return "<worksheet><sheetData>" + cells + "</sheetData></worksheet>";
}

// Every row of A1:B<rows>, each cell with a value.
std::string full_two_columns(int rows) {
  std::string xml = "<worksheet><sheetData>";
  // The reserve is a starting capacity to limit regrowth, not a bound: a row takes 58 bytes plus
  // three times the digits of its number, so 76 bytes at row 100000. The cast comes first so the
  // product is computed as a size, not an int.
  xml.reserve(static_cast<std::size_t>(rows) * 64);
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"B" + n +
           "\"><v>2</v></c></row>";
  }
  return xml + "</sheetData></worksheet>";
}

TEST(ParserSheetCheck, a_full_two_million_cell_sheet_passes_and_a_sparse_larger_one_does_not) {
  test_support::TempDir dir("sheet-check");
  // 1000000 rows by 2 columns is exactly 2000000 cells, so this case fails if the limit stops
  // being inclusive.
  zip_test::write_zip(dir.file("full.xlsx"),
                      {{"xl/worksheets/sheet1.xml", full_two_columns(1'000'000)}});
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("full.xlsx")).has_value());

  // Two stored cells, but A1 to Z100000 spans 26 x 100000 = 2600000. Counting stored cells would
  // let this sheet through.
  zip_test::write_zip(
      dir.file("sparse.xlsx"),
      {{"xl/worksheets/sheet1.xml",
        sheet(
            R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="100000"><c r="Z100000"><v>2</v></c></row>)")}});
  EXPECT_EQ(parser::check_sheet_sizes(dir.file("sparse.xlsx")).error(), too_large_text);
}

TEST(ParserSheetCheck, the_rectangle_rules_on_small_sheets) {
  struct Case {
    std::string name;
    zip_test::Entries entries;
    bool passes;
  };
  // XFD is column 16384, so with A1 this spans 16384 x 999999 cells. A case that uses it passes
  // just when the far cell is ignored.
  const std::string far = R"(<row><c r="A1"/><c r="XFD999999"/></row>)";
  // A cell whose reference can't be used takes the place after the previous one: "xfd999999"
  // following "a1" becomes B1, giving a rectangle of two cells. With a repeated attribute, A1 and
  // B2 span four. The largest sheet has 2^20 x 2^14 = 2^34 cells, a product that would wrap to 0
  // in 32 bits and pass, so the count must be kept wider. In the two broken sheets, what was read
  // before the break still decides.
  const Case cases[] = {
      {"the second sheet is the large one",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="A1"/></row>)")},
        {"xl/worksheets/sheet2.xml", sheet(far)}},
       false},
      {"entry names compare in any case", {{"XL/Worksheets/Sheet1.XML", sheet(far)}}, false},
      {"lower-case references are placed by their order",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="a1"/><c r="xfd999999"/></row>)")}},
       true},
      {"cells of parts no workbook names do not count",
       {{"xl/chartsheets/sheet1.xml", sheet(far)}},
       true},
      {"a tag that merely starts with c is no cell",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<row><col r="A1"/><cx r="XFD999999"/></row>)")}},
       true},
      {"a repeated attribute reads as its first value",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="A1" r="XFD999999"/><c r="B2"/></row>)")}},
       true},
      {"a malformed reference is placed by its order",
       {{"xl/worksheets/sheet1.xml",
         sheet(R"(<row><c r="A1"/><c r="A000000000000000999999999"/></row>)")}},
       true},
      {"the largest sheet is over the limit",
       {{"xl/worksheets/sheet1.xml",
         sheet(R"(<row r="1"><c r="A1"/></row><row r="1048576"><c r="XFD1048576"/></row>)")}},
       false},
      {"cells count before the sheet's XML breaks off",
       {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + far + "<row><c"}},
       false},
      {"cells after the break are not read",
       {{"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row><c r=\"A1\"/><oops/ x></row>" + far}},
       true},
      {"an empty sheet passes", {{"xl/worksheets/sheet1.xml", sheet("")}}, true},
  };
  for (const Case& c : cases) {
    const auto status = parser::check_sheet_sizes_in_memory(zip_test::zip_bytes(c.entries));
    EXPECT_EQ(status.has_value(), c.passes) << c.name;
    // EXPECT_EQ doesn't stop the loop, so the error is read only when there is one.
    if (!c.passes && !status.has_value()) {
      EXPECT_EQ(status.error(), too_large_text) << c.name;
    }
  }
}

TEST(ParserSheetCheck, the_check_finds_every_cell_the_reader_finds) {
  using crafted::CellDisguise;
  // These are ways to write a cell that a plain search for the usual spelling would miss. Each is
  // tried on both sides of the limit: 1414 x 1414 = 1999396 passes and 1415 x 1415 = 2002225 is
  // refused, so a missed corner shows up as a wrong pass.
  for (const CellDisguise disguise :
       {CellDisguise::single_quoted_reference, CellDisguise::namespace_prefix,
        CellDisguise::tab_before_attribute, CellDisguise::part_outside_worksheets,
        CellDisguise::no_reference}) {
    const int id = static_cast<int>(disguise);
    // 1414 x 1414 cells fit; 1415 x 1415 do not.
    EXPECT_TRUE(parser::check_sheet_sizes_in_memory(
                    zip_test::zip_bytes(crafted::xlsx_disguised_corners(disguise, 1414, 1414)))
                    .has_value())
        << id;
    EXPECT_EQ(parser::check_sheet_sizes_in_memory(
                  zip_test::zip_bytes(crafted::xlsx_disguised_corners(disguise, 1415, 1415)))
                  .error(),
              too_large_text)
        << id;
  }
}

TEST(ParserSheetCheck, every_tag_reads_the_same_wherever_a_read_piece_ends) {
  struct Case {
    std::string tag;
    bool passes;  // beside the cell A1
  };
  const Case cases[] = {
      {R"(<c r="XFD999999"/>)", false},
      {R"(<c  r = 'XFD999999'/>)", false},
      {R"(<c t="s" r="XFD999999"><v>1</v></c>)", false},
      {R"(<x:c r="XFD999999"/>)", false},
      {R"(<c r="A000000000000000999999999"/>)", true},
      {R"(<cx r="XFD999999"/>)", true},
      {R"(<c r="xfd999999"/>)", true},
  };
  // The inflated XML reaches the check in 64 KiB pieces.
  const std::string head = "<worksheet><sheetData><row><c r=\"A1\"/>";
  for (const Case& c : cases) {
    // The tag starts up to 40 bytes before a piece's end and up to 8 after.
    for (int shift = -8; shift <= 40; ++shift) {
      // The head is 38 bytes, so the tag starts at byte 65536 - shift: 65496 for shift 40, 65544
      // for shift -8. The sweep is longer than the longest tag (35 bytes), so the cut falls at
      // every position inside each tag. The sum is done in int because shift can be negative.
      const auto pad = static_cast<std::size_t>(65'536 - static_cast<int>(head.size()) - shift);
      const std::string xml =
          head + std::string(pad, ' ') + c.tag + "<c r=\"A2\"/></row></sheetData></worksheet>";
      EXPECT_EQ(
          parser::check_sheet_sizes_in_memory(zip_test::zip_bytes({{"xl/worksheets/s.xml", xml}}))
              .has_value(),
          c.passes)
          << c.tag << " at " << shift;
    }
  }
}

TEST(ParserSheetCheck, unreadable_files_pass_and_a_zip_bomb_is_a_read_error) {
  test_support::TempDir dir("sheet-check-bad");
  // Files that can't be opened as an archive pass here: the check answers just the size question
  // and leaves other failures to whoever reads the file next.
  test_support::write_file(dir.file("text.xlsx"), "not a zip at all");
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("text.xlsx")).has_value());
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("missing.xlsx")).has_value());

  // 32 MiB of the same bytes deflate to a few dozen KiB: refused once past 1 MiB.
  const std::string bomb = "<worksheet><sheetData>" + std::string(std::size_t{32} << 20, ' ');
  zip_test::write_zip(dir.file("bomb.xlsx"), {{"xl/worksheets/sheet1.xml", bomb}});
  EXPECT_EQ(parser::check_sheet_sizes(dir.file("bomb.xlsx")).error(),
            "read spreadsheet: the file is too large to read: one of its parts unpacks to more "
            "than 200 times its packed size");
}

}  // namespace
