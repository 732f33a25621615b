/*
 * Builds Office packages and CSV text in memory, converts them to Markdown and compares the output
 * or the error. Package parts are listed as name and content pairs, zipped, and passed to
 * bytes_to_markdown with a format; the result carries the text and a flag that tells whether it
 * was cut. The first group of tests writes small documents by hand, and the second relies mostly
 * on generated ones that are deeply nested or very large, plus damaged files. to_markdown is
 * tested on files on disk, where the format has to be found first.
 */
#include "office/convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ooxml/package.h"
#include "ooxml/support/crafted_documents.h"
#include "ooxml/support/zip_writer.h"
#include "ooxml/xml.h"
#include "support/files.h"

namespace {

const char* const office_package_rels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="%s"/>
</Relationships>)";

// Fills the single %s of the template with the path of the main part. This is a plain replacement
// of two characters, not printf formatting, so the template must keep its placeholder: replace
// throws if find does not see it.
std::string package_rels(const std::string& main) {
  std::string text = office_package_rels;
  text.replace(text.find("%s"), 2, main);
  return text;
}

// Makes one paragraph with a single run. An empty style leaves out the style element, and
// extra_ppr adds further properties such as list numbering. The text goes into the XML as it is,
// so a caller must escape & and < itself.
std::string docx_paragraph(const std::string& style, const std::string& text,
                           const std::string& extra_ppr = "") {
  std::string ppr = style.empty() ? "" : "<w:pStyle w:val=\"" + style + "\"/>";
  return "<w:p><w:pPr>" + ppr + extra_ppr + "</w:pPr><w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

// One document that touches the main features: styles, a numbered and a bulleted level, a tracked
// deletion, a tab and a table. "MyHeading" means nothing by its id; styles.xml names it "heading
// 2". "Title" and "Heading1" are missing from styles.xml, so they have to be recognised by their
// ids. The list items point to numId 1, which leads to abstract list 7, where level 0 is decimal
// and level 1 a bullet.
zip_test::Entries docx_entries() {
  const std::string body =
      docx_paragraph("Title", "Quarterly Report") + docx_paragraph("Heading1", "Introduction") +
      docx_paragraph("", "First paragraph.") + docx_paragraph("MyHeading", "Custom Styled") +
      docx_paragraph("", "Item one",
                     "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
      docx_paragraph("", "Item two",
                     "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>") +
      "<w:p><w:r><w:t>kept</w:t></w:r><w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
      "<w:r><w:tab/><w:t>after tab</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Qty</"
      "w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>a|b</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>3</w:t></w:r></"
      "w:p></w:tc></w:tr></w:tbl>" +
      docx_paragraph("", "Closing words.");
  // The main part must stay at index 1: the test for document type declarations changes
  // entries[1].
  return {
      {"_rels/.rels", package_rels("word/document.xml")},
      {"word/document.xml",
       "<w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/></Relationships>)"},
      {"word/numbering.xml",
       R"(<w:numbering xmlns:w="w"><w:abstractNum w:abstractNumId="7"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="7"/></w:num></w:numbering>)"},
      {"word/styles.xml",
       R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:style w:type="paragraph" w:styleId="MyHeading"><w:name w:val="heading 2"/></w:style></w:styles>)"},
  };
}

TEST(OfficeDocx, headings_lists_and_tables_become_markdown) {
  const auto md =
      office::bytes_to_markdown(zip_test::zip_bytes(docx_entries()), office::Format::docx);
  ASSERT_TRUE(md.has_value()) << md.error();
  EXPECT_FALSE(md->truncated);
  // Title and first-level heading both become "#". List items are separated by one line break and
  // other blocks by a blank line, with the nested item indented by three spaces, the width of "1.
  // ". Deleted text is gone, the tab is a space, and the | inside a cell is escaped so that it
  // does not open a new column. The first table row serves as the header, and no line break
  // follows the last block.
  EXPECT_EQ(md->text,
            "# Quarterly Report\n\n"
            "# Introduction\n\n"
            "First paragraph.\n\n"
            "## Custom Styled\n\n"
            "1. Item one\n"
            "   - Item two\n\n"
            "kept after tab\n\n"
            "| Name | Qty |\n"
            "| --- | --- |\n"
            "| a\\|b | 3 |\n\n"
            "Closing words.");
}

// Makes a slide of two shapes: a title placeholder, which should end up in the slide's heading,
// and an ordinary shape with two paragraphs, which should become two lines below it. Both strings
// are inserted without escaping.
std::string slide(const std::string& title, const std::string& body) {
  return R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree>)"
         R"(<p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>)" +
         title +
         R"(</a:t></a:r></a:p></p:txBody></p:sp>)"
         R"(<p:sp><p:nvSpPr><p:nvPr/></p:nvSpPr><p:txBody><a:p><a:r><a:t>)" +
         body +
         R"(</a:t></a:r></a:p><a:p><a:r><a:t>second line</a:t></a:r></a:p></p:txBody></p:sp>)"
         R"(</p:spTree></p:cSld></p:sld>)";
}

TEST(OfficePptx, slides_follow_their_number_not_the_order_of_their_names) {
  // No slide list in the presentation: slide10 must come after slide2.
  const zip_test::Entries entries = {
      {"_rels/.rels", package_rels("ppt/presentation.xml")},
      {"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
      {"ppt/slides/slide10.xml", slide("Ten", "body ten")},
      {"ppt/slides/slide1.xml", slide("One", "body one")},
      {"ppt/slides/slide2.xml", slide("Two", "body two")},
  };
  const auto md = office::bytes_to_markdown(zip_test::zip_bytes(entries), office::Format::pptx);
  ASSERT_TRUE(md.has_value()) << md.error();
  EXPECT_FALSE(md->truncated);
  // The heading shows the position in the deck, not the number in the file name: slide10.xml is
  // the third slide and becomes "Slide 3". Sorting by name as text would put slide10 before
  // slide2.
  EXPECT_EQ(md->text,
            "## Slide 1: One\n\nbody one\nsecond line\n\n"
            "## Slide 2: Two\n\nbody two\nsecond line\n\n"
            "## Slide 3: Ten\n\nbody ten\nsecond line");
}

// The list names rId2 first, and rId2 leads to slide2.xml, so "Two" is slide 1. File names and the
// order of the relationships both suggest the opposite, so neither can produce this result by
// accident. The shortened namespaces and relationship types are enough for the reader.
TEST(OfficePptx, the_presentations_slide_list_decides_the_order) {
  const zip_test::Entries entries = {
      {"_rels/.rels", package_rels("ppt/presentation.xml")},
      {"ppt/presentation.xml",
       R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId1"/></p:sldIdLst></p:presentation>)"},
      {"ppt/_rels/presentation.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="t/slide" Target="slides/slide1.xml"/><Relationship Id="rId2" Type="t/slide" Target="slides/slide2.xml"/></Relationships>)"},
      {"ppt/slides/slide1.xml", slide("One", "b1")},
      {"ppt/slides/slide2.xml", slide("Two", "b2")},
  };
  const auto md = office::bytes_to_markdown(zip_test::zip_bytes(entries), office::Format::pptx);
  ASSERT_TRUE(md.has_value()) << md.error();
  EXPECT_EQ(md->text.find("## Slide 1: Two"), 0u) << md->text;
  EXPECT_NE(md->text.find("## Slide 2: One"), std::string::npos) << md->text;
}

// Covers the ways a cell stores its value. With t="s" the number is an index into the shared
// strings, so 0 is "Item"; inlineStr holds its text in the cell; t="b" with 0 is FALSE. C2 has the
// plain number 45292, but s="1" selects the second cell format, number format 14, a date, which
// makes it 2024-01-01. Row 3 has no third cell and is padded with an empty one. A sheet without
// rows keeps its heading.
TEST(OfficeXlsx, each_worksheet_becomes_a_table_with_typed_cells) {
  const zip_test::Entries entries = {
      {"_rels/.rels", package_rels("xl/workbook.xml")},
      {"xl/workbook.xml",
       R"(<workbook xmlns:r="r"><sheets><sheet name="Budget" r:id="rId1"/><sheet name="Empty" r:id="rId2"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId4" Type="x/styles" Target="styles.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       "<sst><si><t>Item</t></si><si><t>Cost</t></si><si><t>Due</t></si></sst>"},
      {"xl/styles.xml",
       R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Rent</t></is></c><c r="B2"><v>1200</v></c><c r="C2" s="1"><v>45292</v></c></row>)"
       R"(<row r="3"><c r="A3" t="b"><v>0</v></c><c r="B3"><v>0.1</v></c></row></sheetData></worksheet>)"},
      {"xl/worksheets/sheet2.xml", "<worksheet><sheetData/></worksheet>"},
  };
  const auto md = office::bytes_to_markdown(zip_test::zip_bytes(entries), office::Format::xlsx);
  ASSERT_TRUE(md.has_value()) << md.error();
  EXPECT_FALSE(md->truncated);
  EXPECT_EQ(md->text,
            "## Budget\n\n"
            "| Item | Cost | Due |\n"
            "| --- | --- | --- |\n"
            "| Rent | 1200 | 2024-01-01 |\n"
            "| FALSE | 0.1 |  |\n\n"
            "## Empty");
}

// The cases cover CRLF line ends, a leading byte order mark that must not stick to the first
// column name, and quoted fields, where a doubled quote stands for one and a line break becomes
// <br>. In the third case the blank line gives no row, and the short rows 1 and 2,3 are filled up
// to the three columns of the header. Empty input gives empty text and is no error.
TEST(OfficeCsv, quoted_fields_keep_commas_quotes_and_line_breaks) {
  struct Case {
    std::string csv;
    std::string markdown;
  };
  for (const Case& c : {
           Case{"a,b\r\n1,2\r\n", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
           Case{"\xEF\xBB\xBFname,note\n\"Smith, J\",\"said \"\"hi\"\"\nthen left\"\n",
                "| name | note |\n| --- | --- |\n| Smith, J | said \"hi\"<br>then left |"},
           Case{"a,b,c\n1\n\n2,3", "| a | b | c |\n| --- | --- | --- |\n| 1 |  |  |\n| 2 | 3 |  |"},
           Case{"x|y\n", "| x\\|y |\n| --- |"},
           Case{"", ""},
       }) {
    EXPECT_EQ(office::bytes_to_markdown(c.csv, office::Format::csv).value().text, c.markdown)
        << c.csv;
  }
}

TEST(OfficeConvert, files_are_chosen_by_extension_and_checked_before_reading) {
  test_support::TempDir dir("office-files");
  zip_test::write_zip(dir.file("deck.DOCX"), docx_entries());
  const auto upper = office::to_markdown(dir.file("deck.DOCX"));
  ASSERT_TRUE(upper.has_value()) << upper.error();
  // 18 is the length of "# Quarterly Report", so this compares the whole first line.
  EXPECT_EQ(upper->text.substr(0, 18), "# Quarterly Report");

  zip_test::write_zip(dir.file("noext"), docx_entries());
  EXPECT_TRUE(office::to_markdown(dir.file("noext")).has_value());  // recognised by content

  // The file begins like a zip entry but has no valid archive behind it, so looking at the first
  // bytes is not enough to accept it.
  test_support::write_file(dir.file("broken.docx"), "PK\x03\x04 this is not really a zip");
  EXPECT_EQ(office::to_markdown(dir.file("broken.docx")).error(), ooxml::package_damaged_error);

  // A sparse file just over the input limit is refused without being read.
  const auto big = dir.file("big.pptx");
  test_support::write_file(big, "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(office::max_input_bytes + 1)), 0);
  // truncate lengthens the empty file to one byte past the limit. The exact text also pins the
  // limit: 64 * 1024 * 1024 is 67108864.
  EXPECT_EQ(office::to_markdown(big).error(),
            "file is 67108865 bytes, more than the 67108864 byte input limit");

  test_support::write_file(dir.file("table.csv"), "h\nv\n");
  EXPECT_EQ(office::to_markdown(dir.file("table.csv")).value().text, "| h |\n| --- |\n| v |");
  EXPECT_FALSE(office::to_markdown(dir.file("missing.docx")).has_value());
}

// The macro-enabled extension shares the xlsx reader. The older "doc" has no format and yields an
// empty optional, so a caller must check before using the result.
TEST(OfficeConvert, extensions_name_formats_in_any_case) {
  EXPECT_EQ(office::format_for_extension("XLSM"), office::Format::xlsx);
  EXPECT_EQ(office::format_for_extension("Pptx"), office::Format::pptx);
  EXPECT_FALSE(office::format_for_extension("doc").has_value());
}

TEST(OfficeConvert, a_main_part_with_a_document_type_declaration_is_refused) {
  auto entries = docx_entries();
  // Entry 1 is word/document.xml in docx_entries. The declaration alone causes the refusal: the
  // entity it defines is not used anywhere in the document.
  entries[1].second = "<!DOCTYPE x [<!ENTITY e \"boom\">]>" + entries[1].second;
  const auto md = office::bytes_to_markdown(zip_test::zip_bytes(entries), office::Format::docx);
  ASSERT_FALSE(md.has_value());
  EXPECT_EQ(md.error(), ooxml::xml_doctype_error);
}

}  // namespace

namespace {

using crafted::CellDisguise;

constexpr std::string_view office_not_word = "the file is damaged or is not a Word document";
constexpr std::string_view office_not_deck =
    "the file is damaged or is not a PowerPoint presentation";

// Zips the parts and converts them with an output limit in bytes. Tests that leave out the budget
// run with the converter's default.
Result<office::Markdown> convert(const crafted::Entries& entries, office::Format format,
                                 std::size_t budget = office::default_max_output_bytes) {
  return office::bytes_to_markdown(crafted::zip(entries), format,
                                   office::Options{.max_output_bytes = budget});
}

// The limit is 512 levels. Depths of 400 and 200 must give their text, and 100'000 must end in an
// error instead of exhausting the stack, which a reader that recursed without a limit would risk.
// A content control consists of two nested elements, w:sdt and w:sdtContent, so it uses up levels
// faster than a single element.
TEST(OfficeNesting, content_is_read_at_any_depth_up_to_the_limit_and_refused_beyond) {
  const std::string too_deep = "the document nests its content more than 512 levels deep";
  struct Case {
    std::string name;
    crafted::Entries entries;
    office::Format format;
    std::string markdown;  // empty: refused as too deep
  };
  const Case cases[] = {
      {"unknown elements in a paragraph", crafted::docx_nested_in_paragraph(400),
       office::Format::docx, "deep"},
      {"unknown elements in a paragraph, too deep", crafted::docx_nested_in_paragraph(100'000),
       office::Format::docx, ""},
      {"content controls", crafted::docx_nested_content_controls(200), office::Format::docx,
       "inside"},
      {"content controls, too deep", crafted::docx_nested_content_controls(100'000),
       office::Format::docx, ""},
      {"groups of shapes", crafted::pptx_nested_groups(400), office::Format::pptx,
       "## Slide 1\n\ngrouped"},
      {"groups of shapes, too deep", crafted::pptx_nested_groups(100'000), office::Format::pptx,
       ""},
  };
  for (const Case& c : cases) {
    const auto md = convert(c.entries, c.format);
    // Empty text marks a refusal, so a document that converts to nothing cannot be added to this
    // table without a separate flag.
    if (c.markdown.empty()) {
      ASSERT_FALSE(md.has_value()) << c.name;
      EXPECT_EQ(md.error(), too_deep) << c.name;
    } else {
      ASSERT_TRUE(md.has_value()) << c.name << ": " << md.error();
      EXPECT_EQ(md->text, c.markdown) << c.name;
    }
  }
  // The converter goes on working after a refusal.
  const auto after = convert(docx_entries(), office::Format::docx);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->text.substr(0, 18), "# Quarterly Report");
}

// Small inputs can ask for far larger tables, because short rows are padded to the widest one and
// a shared string is repeated wherever a cell refers to it. The converter has to stop at the
// budget while writing and return what it has, marked as truncated, instead of failing.
TEST(OfficeBudget, padded_tables_stop_at_the_output_budget) {
  constexpr std::size_t budget = 20'000;
  struct Case {
    std::string name;
    Result<office::Markdown> md;
    std::string start;
  };
  // The conversions run while this array is being built, so the loop below just inspects finished
  // results.
  const Case cases[] = {
      {"word table",
       convert(crafted::docx_padded_table(2'000, 25'000), office::Format::docx, budget),
       "| h | h |"},
      {"csv",
       office::bytes_to_markdown(crafted::csv_padded(2'000, 25'000), office::Format::csv,
                                 {.max_output_bytes = budget}),
       "| h | h |"},
      {"a csv field longer than the budget",
       office::bytes_to_markdown("h\n\"" + std::string(200'000, 'x') + "\"\n", office::Format::csv,
                                 {.max_output_bytes = budget}),
       "| h |\n| --- |\n| xxx"},
      {"sheet corners",
       convert(crafted::xlsx_disguised_corners(CellDisguise::no_reference, 4'000, 4'000),
               office::Format::xlsx, budget),
       "## Sheet1\n\n| 1 |  |"},
      {"shared string in many cells",
       convert(crafted::xlsx_shared_string_fanout(200'000, 300), office::Format::xlsx, budget),
       "## Sheet1\n\n| "},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.md.has_value()) << c.name << ": " << c.md.error();
    EXPECT_TRUE(c.md->truncated) << c.name;
    EXPECT_LE(c.md->text.size(), budget) << c.name;
    // The lower bound matters as much as the upper one: with a budget of 20,000 bytes more than
    // 10,000 must be used, so a converter that drops an oversized table or field entirely does not
    // pass. The field of 200,000 characters therefore has to be cut inside the field.
    EXPECT_GT(c.md->text.size(), budget / 2) << c.name;
    EXPECT_EQ(c.md->text.substr(0, c.start.size()), c.start) << c.name;
  }
}

// Pins the boundary on both sides. A budget equal to the full size must not set the flag, and one
// byte less must give the same text without its last byte, so here it ends in "Closing words"
// without the full stop. The expected text is ASCII, so this cut cannot split a character.
TEST(OfficeBudget, a_document_exactly_at_the_budget_is_whole_and_one_byte_less_cuts_it) {
  const auto whole = convert(docx_entries(), office::Format::docx);
  ASSERT_TRUE(whole.has_value());
  const std::size_t size = whole->text.size();
  const auto exact = convert(docx_entries(), office::Format::docx, size);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->text, whole->text);
  const auto less = convert(docx_entries(), office::Format::docx, size - 1);
  ASSERT_TRUE(less.has_value());
  EXPECT_TRUE(less->truncated);
  EXPECT_EQ(less->text, whole->text.substr(0, size - 1));

  // The CSV gives lines of 9, 13 and 9 bytes with two line breaks between them, 33 in total, and a
  // budget of 33 has to be enough.
  const std::string csv = "a,b\n1,2\n";
  const auto csv_whole = office::bytes_to_markdown(csv, office::Format::csv).value();
  const auto csv_exact = office::bytes_to_markdown(csv, office::Format::csv,
                                                   {.max_output_bytes = csv_whole.text.size()});
  EXPECT_FALSE(csv_exact.value().truncated);
  EXPECT_EQ(csv_exact.value().text, csv_whole.text);
}

TEST(OfficeDamage, damaged_locked_and_older_files_say_so) {
  // Both byte strings start with the same eight bytes, so the start alone cannot tell a locked
  // file from an older one. The difference is the name "EncryptedPackage", written with a zero
  // byte after each letter, as UTF-16 little endian stores it. It lies behind 300 zero bytes, so
  // the check has to look further than the start of the file.
  std::string locked("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  locked += std::string(300, '\0');
  for (const char c : std::string_view("EncryptedPackage")) {
    locked += c;
    locked += '\0';
  }
  locked += std::string(200, '\0');
  std::string older("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  older += std::string(600, '\0');
  struct Case {
    std::string name;
    std::string bytes;
    office::Format format;
    std::string_view error;
  };
  // A package without its main part gives a text of its own for Word and PowerPoint, while a
  // workbook reports the general error for a missing part. The broken XML case has no _rels/.rels,
  // yet fails on the XML: the reader finds word/document.xml by its usual path when no
  // relationship names it.
  const Case cases[] = {
      {"not a zip", "hello", office::Format::docx, ooxml::package_damaged_error},
      {"password", locked, office::Format::xlsx, ooxml::package_encrypted_error},
      {"older format", older, office::Format::pptx, ooxml::package_legacy_format_error},
      {"a zip without a document", zip_test::zip_bytes({{"a.txt", "x"}}), office::Format::docx,
       office_not_word},
      {"a zip without a deck", zip_test::zip_bytes({{"a.txt", "x"}}), office::Format::pptx,
       office_not_deck},
      {"a zip without a workbook", zip_test::zip_bytes({{"a.txt", "x"}}), office::Format::xlsx,
       ooxml::package_missing_part_error},
      {"broken xml", zip_test::zip_bytes({{"word/document.xml", "<w:document><w:body>"}}),
       office::Format::docx, ooxml::xml_damaged_error},
  };
  for (const Case& c : cases) {
    const auto md = office::bytes_to_markdown(c.bytes, c.format);
    ASSERT_FALSE(md.has_value()) << c.name;
    EXPECT_EQ(md.error(), c.error) << c.name;
  }
}

// The inner table cannot be a table inside a Markdown cell, so its texts join the outer cell,
// separated by spaces. Blanks marked as preserved are kept: "two ", " " and "words" give two
// spaces in a row. The row wrapped in a content control counts as an ordinary row and, having one
// cell, is padded to two columns.
TEST(OfficeDocx, tables_inside_cells_and_controls_around_rows_are_read_through) {
  const std::string body =
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>inner a</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>inner b</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc>"
      "<w:tc><w:p><w:r><w:t xml:space=\"preserve\">two </w:t></w:r><w:r><w:t "
      "xml:space=\"preserve\"> </w:t></w:r><w:r><w:t>words</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:sdt><w:sdtContent><w:tr><w:tc><w:p><w:r><w:t>in a control</w:t></w:r></w:p></w:tc>"
      "</w:tr></w:sdtContent></w:sdt></w:tbl>";
  const auto md = convert({{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body +
                                                     "</w:body></w:document>"}},
                          office::Format::docx);
  ASSERT_TRUE(md.has_value()) << md.error();
  EXPECT_EQ(md->text,
            "| outer inner a inner b | two  words |\n"
            "| --- | --- |\n"
            "| in a control |  |");
}

}  // namespace
