/*
 * Writes documents to a temporary folder and sends them through `parse_to_text`, which goes by the
 * MIME type it is given and normalises the result, or straight through `parse_office_document`,
 * which returns the converter's text as it is. The tests compare whole texts and whole error
 * messages, so a change of wording shows up here. The last ones use packages that are too large,
 * too tightly packed or too deeply nested.
 */
#include "mode_files/parser/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/support/log_capture.h"
#include "mode_files/parser/office.h"
#include "mode_files/parser/pdf.h"
#include "mode_files/parser/pdf_fixture.h"
#include "ooxml/support/crafted_documents.h"
#include "ooxml/support/zip_writer.h"
#include "support/files.h"

namespace {

namespace parser = mode_files::parser;

// A package with one heading and one paragraph. The three blanks in the paragraph tell the two
// entry points apart: the converter keeps them, and normalisation folds them to one.
zip_test::Entries small_docx() {
  return {
      {"word/document.xml",
       R"(<w:document xmlns:w="w"><w:body><w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Plan</w:t></w:r></w:p>)"
       R"(<w:p><w:r><w:t>Ship   it.</w:t></w:r></w:p></w:body></w:document>)"}};
}

TEST(ParserEntry, each_kind_reaches_its_reader_and_is_normalised) {
  // The helper's path points into the build directory and is set before the loop gets to `a.pdf`.
  parser::set_pdf_text_helper(std::filesystem::path(BRISVALE_BINARY_DIR) / "brisvale-pdf-text");
  test_support::TempDir dir("parse-entry");
  // The tab goes, the four line feeds become two, and the outer blanks are trimmed, but the blank
  // after `world` stays because it stands before a line feed.
  test_support::write_file(dir.file("a.txt"), "  hello\t world \n\n\n\nbye ");
  test_support::write_file(dir.file("a.md"), "# Title\r\n\r\ntext");
  // The quotes keep the comma inside one cell, so the second row has two cells, `x, y` and `2`.
  test_support::write_file(dir.file("a.csv"), "k,v\n\"x, y\",2\n");
  zip_test::write_zip(dir.file("a.docx"), small_docx());
  test_support::write_file(dir.file("a.pdf"),
                           pdf_fixture::text_pdf({{.lines = {"INTRODUCTION", "Some text here."}}}));
  struct Case {
    std::string file;
    std::string_view mime;
    std::string text;
  };
  const Case cases[] = {
      {"a.txt", parser::mime_text, "hello world \n\nbye"},
      {"a.md", parser::mime_markdown, "# Title\n\ntext"},
      {"a.csv", parser::mime_csv, "| k | v |\n| --- | --- |\n| x, y | 2 |"},
      {"a.docx", parser::mime_docx, "# Plan\n\nShip it."},
      {"a.pdf", parser::mime_pdf, "## INTRODUCTION\nSome text here."},
  };
  for (const Case& c : cases) {
    const auto text = parser::parse_to_text(dir.file(c.file), c.mime);
    // GoogleTest evaluates what follows `<<` only when the check fails, so `error()` is not called
    // on a result that holds a text.
    ASSERT_TRUE(text.has_value()) << c.file << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.file;
  }
}

TEST(ParserEntry, failures_keep_their_texts) {
  test_support::TempDir dir("parse-entry-errors");
  test_support::write_file(dir.file("empty.txt"), " \t\n ");
  // Three bytes with a zero in the middle; without the length the string would end before it.
  test_support::write_file(dir.file("bin.txt"), std::string("\xFF\0\x01", 3));
  test_support::write_file(dir.file("bad.docx"), "not a zip");
  test_support::write_file(dir.file("exact.txt"), std::string(500'000, 'x'));
  test_support::write_file(dir.file("over.txt"), std::string(500'001, 'x'));
  struct Case {
    std::string file;
    std::string_view mime;
    std::string error;  // empty: succeeds
  };
  // `empty.txt` read as `text/html` reports the type, not the missing content, so the type is
  // checked first. Types are compared with regard to case: `TEXT/PLAIN` is refused. `missing.md`
  // is never written, and exactly 500,000 bytes are still accepted.
  const Case cases[] = {
      {"empty.txt", parser::mime_text, "parser: file produced no text content"},
      {"bin.txt", parser::mime_text, "This file is not a text file (it contains binary data)."},
      {"missing.md", parser::mime_markdown, "read text file: No such file or directory"},
      {"bad.docx", parser::mime_docx,
       "officemd failed on Some(\"bad.docx\"): the file is damaged or is not an Office document"},
      {"empty.txt", "text/html",
       "parser: unsupported mime 'text/html' (expected pdf/txt/md/docx/xlsx/pptx/csv)"},
      {"empty.txt", "TEXT/PLAIN",
       "parser: unsupported mime 'TEXT/PLAIN' (expected pdf/txt/md/docx/xlsx/pptx/csv)"},
      {"exact.txt", parser::mime_text, ""},
      {"over.txt", parser::mime_text,
       "parser: file exceeds 500000 char limit (500001 chars produced)"},
  };
  for (const Case& c : cases) {
    const auto text = parser::parse_to_text(dir.file(c.file), c.mime);
    if (c.error.empty()) {
      EXPECT_TRUE(text.has_value()) << c.file << ": " << text.error();
    } else {
      ASSERT_FALSE(text.has_value()) << c.file;
      EXPECT_EQ(text.error(), c.error) << c.file;
    }
  }
}

TEST(ParserOffice, the_sheet_check_runs_first_for_xlsx_and_success_is_logged) {
  test_support::TempDir dir("parse-office");
  // Two cells are enough, because the check measures the area they span: A1 to Z100000 is 26
  // columns by 100,000 rows, or 2,600,000 cells against a limit of 2,000,000.
  const zip_test::Entries oversized = {
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/worksheets/sheet1.xml",
       R"(<worksheet><sheetData><row><c r="A1"/><c r="Z100000"/></row></sheetData></worksheet>)"}};
  // The extension counts in either case, so both names must reach the sheet check.
  for (const char* name : {"big.xlsx", "big.XLSX"}) {
    zip_test::write_zip(dir.file(name), oversized);
    EXPECT_EQ(parser::parse_office_document(dir.file(name)).error(),
              "This spreadsheet is too large to read: a sheet spans more than 2000000 cells.")
        << name;
  }
  // A non-ZIP .xlsx passes the check and fails in the converter.
  test_support::write_file(dir.file("fake.xlsx"), "hello");
  EXPECT_EQ(parser::parse_office_document(dir.file("fake.xlsx")).error(),
            "officemd failed on Some(\"fake.xlsx\"): the file is damaged or is not an Office "
            "document");

  zip_test::write_zip(dir.file("note.docx"), small_docx());
  // Taken just before the call, so that `messages_since` leaves out what was logged earlier.
  const auto mark = log_test::mark();
  const auto md = parser::parse_office_document(dir.file("note.docx"));
  ASSERT_TRUE(md.has_value());
  EXPECT_EQ(*md, "# Plan\n\nShip   it.");  // the converter's text, not yet normalised
  // The 18 counts the text before normalisation: 6 for the heading line, 2 line feeds, and 10 for
  // the paragraph with its three blanks.
  EXPECT_EQ(
      log_test::messages_since(mark, "[parser]"),
      std::vector<std::string>{"[parser] officemd returned 18 chars from Some(\"note.docx\")"});
}

TEST(ParserOffice, a_zip_bomb_inside_a_document_is_refused) {
  test_support::TempDir dir("parse-office-bomb");
  // The shift gives 33,554,432 blanks. A run of one repeated byte deflates to far less than a
  // two-hundredth of its size, so the part goes over the ratio limit.
  zip_test::write_zip(dir.file("bomb.docx"),
                      {{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" +
                                                 std::string(std::size_t{32} << 20, ' ')}});
  const auto md = parser::parse_office_document(dir.file("bomb.docx"));
  ASSERT_FALSE(md.has_value());
  EXPECT_EQ(md.error(),
            "officemd failed on Some(\"bomb.docx\"): the file is too large to read: one of its "
            "parts unpacks to more than 200 times its packed size");
}

// Each document once made the converter crash or fill its memory; each now
// converts to a bounded text or is refused with a clear one, and the next
// document converts as before.
TEST(ParserOffice, crafted_documents_are_refused_or_bounded_and_conversion_goes_on) {
  using crafted::CellDisguise;
  test_support::TempDir dir("parse-office-crafted");
  // This message gives only a lower bound, 4 * 1024 * 1024, unlike the exact 500001 reported for
  // `over.txt`.
  const std::string too_long =
      "parser: file exceeds 500000 char limit (more than 4194304 chars "
      "produced)";
  const std::string too_large =
      "This spreadsheet is too large to read: a sheet spans more than 2000000 cells.";
  const std::string too_deep = "the document nests its content more than 512 levels deep";
  struct Case {
    std::string file;
    std::string bytes;
    std::string_view mime;
    std::string error;
  };
  // The five sheets with disguised corners are built with the same two numbers and must end in the
  // same message, so the sheet check may not depend on how a cell is spelled or where its part
  // lies. Only the errors about depth carry the file's name.
  const Case cases[] = {
      {"nested.docx", crafted::zip(crafted::docx_nested_in_paragraph(100'000)), parser::mime_docx,
       "officemd failed on Some(\"nested.docx\"): " + too_deep},
      {"controls.docx", crafted::zip(crafted::docx_nested_content_controls(100'000)),
       parser::mime_docx, "officemd failed on Some(\"controls.docx\"): " + too_deep},
      {"groups.pptx", crafted::zip(crafted::pptx_nested_groups(100'000)), parser::mime_pptx,
       "officemd failed on Some(\"groups.pptx\"): " + too_deep},
      {"padded.docx", crafted::zip(crafted::docx_padded_table(2'000, 25'000)), parser::mime_docx,
       too_long},
      {"padded.csv", crafted::csv_padded(10'000, 5'000), parser::mime_csv, too_long},
      {"quoted.xlsx",
       crafted::zip(
           crafted::xlsx_disguised_corners(CellDisguise::single_quoted_reference, 4000, 4000)),
       parser::mime_xlsx, too_large},
      {"prefixed.xlsx",
       crafted::zip(crafted::xlsx_disguised_corners(CellDisguise::namespace_prefix, 4000, 4000)),
       parser::mime_xlsx, too_large},
      {"tabbed.xlsx",
       crafted::zip(
           crafted::xlsx_disguised_corners(CellDisguise::tab_before_attribute, 4000, 4000)),
       parser::mime_xlsx, too_large},
      {"outside.xlsx",
       crafted::zip(
           crafted::xlsx_disguised_corners(CellDisguise::part_outside_worksheets, 4000, 4000)),
       parser::mime_xlsx, too_large},
      {"unreferenced.xlsx",
       crafted::zip(crafted::xlsx_disguised_corners(CellDisguise::no_reference, 4000, 4000)),
       parser::mime_xlsx, too_large},
      {"fanout.xlsx", crafted::zip(crafted::xlsx_shared_string_fanout(200'000, 300)),
       parser::mime_xlsx, too_long},
  };
  // Written once and parsed again after each crafted file, to show that a refusal leaves nothing
  // behind that upsets the next conversion.
  zip_test::write_zip(dir.file("after.docx"), small_docx());
  for (const Case& c : cases) {
    test_support::write_file(dir.file(c.file), c.bytes);
    const auto text = parser::parse_to_text(dir.file(c.file), c.mime);
    ASSERT_FALSE(text.has_value()) << c.file;
    EXPECT_EQ(text.error(), c.error) << c.file;
    EXPECT_EQ(parser::parse_to_text(dir.file("after.docx"), parser::mime_docx).value(),
              "# Plan\n\nShip it.")
        << c.file;
  }
}

}  // namespace
