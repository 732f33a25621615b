#include "mode_files/parser/sheet_check.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/support/zip_writer.h"
#include "support/files.h"

namespace {

namespace parser = mode_files::parser;

const char* const too_large_text =
    "This spreadsheet is too large to read: a sheet spans more than 2000000 cells.";

std::string sheet(const std::string& cells) {
  return "<worksheet><sheetData>" + cells + "</sheetData></worksheet>";
}

// Every row of A1:B<rows>, each cell with a value.
std::string full_two_columns(int rows) {
  std::string xml = "<worksheet><sheetData>";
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
  zip_test::write_zip(dir.file("full.xlsx"),
                      {{"xl/worksheets/sheet1.xml", full_two_columns(1'000'000)}});
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("full.xlsx")).has_value());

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
  const std::string far = R"(<c r="A1"/><c r="ZZZ999999"/>)";
  const Case cases[] = {
      {"the second sheet is the large one",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<c r="A1"/>)")},
        {"xl/worksheets/sheet2.xml", sheet(far)}},
       false},
      {"entry names compare in any case", {{"XL/Worksheets/Sheet1.XML", sheet(far)}}, false},
      {"lower-case references are ignored",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<c r="a1"/><c r="zz999999"/>)")}},
       true},
      {"cells of other sheets parts do not count",
       {{"xl/chartsheets/sheet1.xml", sheet(far)}},
       true},
      {"a tag that merely starts with c is no cell",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<col r="A1"/><cx r="ZZZ999999"/>)")}},
       true},
      {"only the first r= of a cell counts",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<c r="A1" x r="ZZZ999999"/><c r="B2"/>)")}},
       true},
      {"references stop at sixteen bytes",  // row 0 within them: ignored
       {{"xl/worksheets/sheet1.xml", sheet(R"(<c r="A1"/><c r="A000000000000000999999999"/>)")}},
       true},
      {"a saturated product is over the limit",
       {{"xl/worksheets/sheet1.xml", sheet(R"(<c r="A1"/><c r="AAAAAAAAAAAAA99"/>)")}},
       false},
      {"an empty sheet passes", {{"xl/worksheets/sheet1.xml", sheet("")}}, true},
  };
  for (const Case& c : cases) {
    const auto status = parser::check_sheet_sizes_in_memory(zip_test::zip_bytes(c.entries));
    EXPECT_EQ(status.has_value(), c.passes) << c.name;
    if (!c.passes && !status.has_value()) {
      EXPECT_EQ(status.error(), too_large_text) << c.name;
    }
  }
}

TEST(ParserSheetCheck, a_reference_split_across_read_buffers_is_read_whole) {
  // Pad so that the far reference starts a few bytes before the 8 KiB boundary.
  const std::string head = "<worksheet><sheetData><c r=\"A1\"/>";
  const std::string far = "<c r=\"ZZZ999999\"/>";
  std::string xml =
      head + std::string(8192 - head.size() - 8, ' ') + far + "</sheetData></worksheet>";
  EXPECT_FALSE(
      parser::check_sheet_sizes_in_memory(zip_test::zip_bytes({{"xl/worksheets/s.xml", xml}}))
          .has_value());
}

TEST(ParserSheetCheck, every_tag_reads_the_same_wherever_a_read_buffer_ends) {
  struct Case {
    std::string tag;
    bool passes;  // beside the cell A1
  };
  const Case cases[] = {
      {R"(<c r="ZZZ999999"/>)", false},
      {R"(<c  r="ZZZ999999"/>)", false},
      {R"(<c t="s" r="ZZZ999999"><v>1</v></c>)", false},
      {R"(<c r="A1" x r="ZZZ999999"/>)", true},
      {R"(<c r="A000000000000000999999999"/>)", true},
      {R"(<cx r="ZZZ999999"/>)", true},
      {R"(<c r="zzz999999"/>)", true},
      {R"(<c r="ZZZ"/>)", true},
  };
  const std::string head = "<worksheet><sheetData><c r=\"A1\"/>";
  for (const Case& c : cases) {
    // The tag starts up to 40 bytes before the 8 KiB boundary and up to 8 after.
    for (int shift = -8; shift <= 40; ++shift) {
      const auto pad = static_cast<std::size_t>(8192 - static_cast<int>(head.size()) - shift);
      const std::string xml =
          head + std::string(pad, ' ') + c.tag + "<c r=\"A2\"/></sheetData></worksheet>";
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
  test_support::write_file(dir.file("text.xlsx"), "not a zip at all");
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("text.xlsx")).has_value());
  EXPECT_TRUE(parser::check_sheet_sizes(dir.file("missing.xlsx")).has_value());

  // 32 MiB of the same bytes deflate to a few dozen KiB: refused once past 1 MiB.
  const std::string bomb = "<worksheet><sheetData>" + std::string(std::size_t{32} << 20, ' ');
  zip_test::write_zip(dir.file("bomb.xlsx"), {{"xl/worksheets/sheet1.xml", bomb}});
  EXPECT_EQ(parser::check_sheet_sizes(dir.file("bomb.xlsx")).error(),
            "read spreadsheet: archive entry xl/worksheets/sheet1.xml inflates more than 200 "
            "times its stored size");
}

}  // namespace
