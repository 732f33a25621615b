// Where a requested document may lie, how the kind and the file size pick the
// converter, the text clip, and PDF files: page by page within the text
// budget, the whole-document fallback, and the time budget that stops a
// layout poppler cannot finish.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fixtures.h"
#include "meeting_pi/documents/documents.h"
#include "meeting_pi/documents/pdf.h"
#include "mode_files/parser/pdf_fixture.h"
#include "ooxml/support/crafted_documents.h"

namespace {

// The variable exists so that the registration runs as its initialiser, before main starts the
// tests. GoogleTest owns the environment from then on and deletes it itself.
const auto* const pdf_helper =
    ::testing::AddGlobalTestEnvironment(new document_fixtures::PdfHelper);

namespace fs = std::filesystem;
namespace docs = meeting_pi::documents;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view outside_text =
    "document is outside the project folder and the meeting files";

// Two allowed folders, reports and meeting, beside two that are not: reports2, whose name begins
// like a root's, and elsewhere. `dir` has to be declared first, since the paths of both roots are
// built from it.
struct DocumentsAllowed : ::testing::Test {
  test_support::TempDir dir{"bv-pi-allowed"};
  fs::path root = dir.path() / "reports";
  fs::path meeting = dir.path() / "meeting";

  void SetUp() override {
    fs::create_directories(root / "sub");
    fs::create_directories(meeting);
    fs::create_directories(dir.path() / "reports2");
    fs::create_directories(dir.path() / "elsewhere");
    test_support::write_file(root / "sub/a.pdf", "a");
    test_support::write_file(meeting / "m.pdf", "m");
    test_support::write_file(dir.path() / "reports2/b.pdf", "b");
    test_support::write_file(dir.path() / "elsewhere/secret.pdf", "s");
    // The two links cross the border in opposite directions: this one lies inside a root and leads
    // out, the next lies outside and leads in.
    fs::create_symlink(dir.path() / "elsewhere/secret.pdf", root / "escape.pdf");
    fs::create_symlink(root / "sub/a.pdf", dir.path() / "elsewhere/in.pdf");
  }
};

TEST_F(DocumentsAllowed, a_path_resolves_inside_a_root_or_is_refused) {
  struct Case {
    std::string path;
    std::vector<fs::path> roots;
    Result<fs::path> expected;
  };
  const std::vector<fs::path> both = {root, meeting};
  // Expected paths are the resolved ones, without dots or links. The two errors are kept apart: an
  // existing file that lies in no root is "outside", which includes an empty list of roots, while
  // a missing file or an empty path is "not found". A trailing slash on a root makes no
  // difference.
  const std::vector<Case> cases = {
      {(root / "sub/a.pdf").string(), both, root / "sub/a.pdf"},
      {(meeting / "m.pdf").string(), both, meeting / "m.pdf"},
      {(root / "sub/../sub/./a.pdf").string(), both, root / "sub/a.pdf"},
      {(meeting / "../reports/sub/a.pdf").string(), {meeting, root}, root / "sub/a.pdf"},
      // A link is judged by where it points.
      {(dir.path() / "elsewhere/in.pdf").string(), both, root / "sub/a.pdf"},
      {(root / "escape.pdf").string(), both, error(std::string(outside_text))},
      // A sibling whose name merely starts with the root's name.
      {(dir.path() / "reports2/b.pdf").string(), both, error(std::string(outside_text))},
      {(root / "sub/a.pdf").string(), {root.string() + "/"}, root / "sub/a.pdf"},
      {(root / "sub/a.pdf").string(), {}, error(std::string(outside_text))},
      {(root / "missing.pdf").string(), both, error("document not found")},
      {"", both, error("document not found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<docs::OpenedDocument> got = docs::allowed(c.path, c.roots);
    // Both sides must agree on success before either is read, because the branches below take the
    // value or the error of both results.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(got->path, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

TEST_F(DocumentsAllowed, a_relative_path_is_taken_inside_the_roots_never_the_working_folder) {
  // This file and secret.pdf both exist in the folder that becomes the working folder, so a lookup
  // there would succeed and show up as a wrong result.
  test_support::write_file(dir.path() / "elsewhere/only-here.pdf", "w");
  // The working folder belongs to the whole process, so it is remembered here and put back at the
  // end.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path() / "elsewhere");
  struct Case {
    std::string path;
    Result<fs::path> expected;
  };
  // Each root is tried in turn, so "m.pdf" is found in the second. The climbing path names a file
  // that does exist, which is why it is refused as outside and not as missing.
  const std::vector<Case> cases = {
      {"sub/a.pdf", root / "sub/a.pdf"},
      {"m.pdf", meeting / "m.pdf"},  // not in the first root: the second one
      {"./sub/../sub/a.pdf", root / "sub/a.pdf"},
      // In the working folder only.
      {"only-here.pdf", error("document not found")},
      {"secret.pdf", error("document not found")},
      // Climbing out of the root is judged by where the open led.
      {"../elsewhere/secret.pdf", error(std::string(outside_text))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<docs::OpenedDocument> got = docs::allowed(c.path, {root, meeting});
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(got->path, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
  fs::current_path(was);
}

TEST_F(DocumentsAllowed, a_swap_after_the_check_cannot_bring_in_a_file_from_outside) {
  // A real CSV inside the root and one outside with a secret: the checked
  // document is swapped for a link to the outside one, then converted.
  test_support::write_file(root / "table.csv", "name,amount\ninside,1\n");
  // Same name and same header as the file inside; only the first cell tells which of the two was
  // read.
  test_support::write_file(dir.path() / "elsewhere/table.csv", "name,amount\nsecret,2\n");
  Result<docs::OpenedDocument> checked = docs::allowed((root / "table.csv").string(), {root});
  ASSERT_TRUE(checked) << checked.error();
  // Renaming keeps the file itself and only frees its name for the link. From here on the checked
  // path leads to the outside table, so finding "inside" in the result means that convert used the
  // file allowed had opened and did not open the path again.
  fs::rename(root / "table.csv", root / "moved.csv");
  fs::create_symlink(dir.path() / "elsewhere/table.csv", root / "table.csv");
  const auto converted = docs::convert(*checked, "document");
  ASSERT_TRUE(converted) << converted.error();
  const std::string markdown = (*converted)["markdown"];
  EXPECT_NE(markdown.find("inside"), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("secret"), std::string::npos) << markdown;

  // Swapped before the open: the link is judged where it leads, and refused.
  EXPECT_EQ(docs::allowed((root / "table.csv").string(), {root}).error(), outside_text);
}

TEST_F(DocumentsAllowed, a_named_pipe_is_refused_without_waiting_for_a_writer) {
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
  // does here: a blocking open would hang the test.
  ASSERT_EQ(::mkfifo((root / "pipe.pdf").c_str(), 0600), 0);
  Result<docs::OpenedDocument> checked = docs::allowed((root / "pipe.pdf").string(), {root});
  // allowed lets the pipe through, since it does lie inside the root. The refusal comes from
  // convert.
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(docs::convert(*checked, "pdf"), error("document not readable"));
}

TEST(DocumentsConvert, the_kind_and_the_file_size_are_checked_before_reading) {
  test_support::TempDir dir("bv-pi-convert");
  // Sparse files: their sizes cost no disk.
  const auto sized = [&](const std::string& name, std::uint64_t size) {
    const fs::path path = dir.path() / name;
    std::ofstream(path).close();
    // Growing the empty file sets its length without writing any data.
    fs::resize_file(path, size);
    return path;
  };
  struct Case {
    fs::path path;
    std::string kind;
    std::string error;
  };
  // The first case has both a missing file and an unknown kind, and the file is reported. Kinds
  // are case-sensitive, so "PDF" is unknown. Sizes in the messages are divided by 1,048,576 and
  // rounded down: 52,428,801 bytes are one over the limit and still read "50 MB", while 64 MB plus
  // 3 MB gives "67 MB". Each limit is tried with a single byte more, except for the docx.
  const std::vector<Case> cases = {
      {dir.path() / "none.pdf", "nonsense", "document not readable"},
      {sized("x.pdf", 10), "PDF", "unsupported document kind"},
      {sized("x.pdf", 10), "", "unsupported document kind"},
      {sized("over.pdf", 52'428'801), "pdf",
       "too large to read (50 MB; the limit for this kind is 50 MB)"},
      {sized("over.png", 20'971'521), "image",
       "too large to read (20 MB; the limit for this kind is 20 MB)"},
      {sized("big.docx", 67'108'864 + 3 * 1'048'576), "document",
       "too large to read (67 MB; the limit for this kind is 64 MB)"},
      {sized("big.xlsx", 26'214'401), "spreadsheet",
       "too large to read (25 MB; the limit for this kind is 25 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + c.kind);
    EXPECT_EQ(docs::convert(c.path, c.kind), error(c.error));
  }
  // Exactly the limit goes on to the converter, which finds no PDF, or on a
  // loaded machine runs out of its time reading the 50 MB.
  const auto at_limit = docs::convert(sized("limit.pdf", 52'428'800), "pdf");
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_TRUE(at_limit.error() == "this PDF could not be read as text" ||
              at_limit.error() == "document took too long to convert")
      << at_limit.error();
}

TEST(DocumentsConvert, office_documents_become_markdown_and_failures_pass_through) {
  // A workbook passed as "document", not "spreadsheet": the requested kind chooses the converter,
  // not the file's extension.
  const auto converted = docs::convert(document_fixtures::file("dates1904.xlsx"), "document");
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_EQ((*converted)["kind"], "document");
  // A pipe sign is enough to show that cells became a Markdown table.
  EXPECT_NE((*converted)["markdown"].get<std::string>().find("|"), std::string::npos);
  const auto refused = docs::convert(document_fixtures::file("notes.txt"), "document");
  ASSERT_FALSE(refused);
  // Only the start of the message is compared; what follows it is left open.
  EXPECT_TRUE(refused.error().starts_with("officemd failed on")) << refused.error();
}

TEST(DocumentsClip, texts_are_cut_at_a_character_boundary_within_3000000_bytes) {
  const std::string fits(3'000'000, 'a');
  EXPECT_EQ(docs::clip(fits), fits);
  EXPECT_EQ(docs::clip(fits + "b"), fits);
  // A three-byte character straddling the limit is left out whole.
  const std::string straddling = std::string(2'999'998, 'a') + "\u20ac" + "tail";
  EXPECT_EQ(docs::clip(straddling), std::string(2'999'998, 'a'));
  // Here 2,999,997 bytes and the three of the character make exactly 3,000,000, so it stays and
  // only "tail" is lost. In the case above the sum is 3,000,001, and the cut goes back to
  // 2,999,998.
  const std::string ending = std::string(2'999'997, 'a') + "\u20ac" + "tail";
  EXPECT_EQ(docs::clip(ending), std::string(2'999'997, 'a') + "\u20ac");
  EXPECT_EQ(docs::clip(""), "");
}

// Readers whose page reading returns the given pages whatever the path, so "x.pdf" need not exist.
// The lambda holds its own copy of the pages and can be called after this function has returned.
docs::PdfReaders pages_of(std::vector<std::string> pages) {
  docs::PdfReaders readers;
  readers.pages = [pages](const fs::path&) -> Result<std::vector<std::string>> { return pages; };
  return readers;
}

TEST(DocumentsPdf, pages_are_trimmed_and_kept_while_their_bytes_fit_3000000) {
  // Ten pages of 400,000 bytes: seven fit, the eighth would pass the budget.
  const auto ten = docs::convert_pdf(
      "x.pdf", pages_of(std::vector<std::string>(10, " " + std::string(400'000, 'p') + "\n")));
  ASSERT_TRUE(ten);
  // Seven pages make 2,800,000 bytes; an eighth would bring them to 3,200,000.
  EXPECT_EQ((*ten)["pages"].size(), 7u);
  EXPECT_EQ((*ten)["pages"][0], std::string(400'000, 'p'));
  EXPECT_EQ((*ten)["truncated"], true);
  EXPECT_EQ((*ten)["paged"], true);
  // Exactly the budget fits; empty pages cost nothing and are kept.
  const auto exact = docs::convert_pdf(
      "x.pdf", pages_of({std::string(2'000'000, 'a'), " \n", std::string(1'000'000, 'b'), ""}));
  ASSERT_TRUE(exact);
  // The budget counts trimmed text. Untrimmed, the blank second page would add two bytes to the
  // 3,000,000 and push the third page out.
  EXPECT_EQ(*exact,
            (json{{"kind", "pdf"},
                  {"pages", {std::string(2'000'000, 'a'), "", std::string(1'000'000, 'b'), ""}},
                  {"paged", true},
                  {"truncated", false}}));
  const auto over = docs::convert_pdf(
      "x.pdf", pages_of({std::string(2'000'000, 'a'), "", std::string(1'000'001, 'b'), "c"}));
  ASSERT_TRUE(over);
  // The third page brings the sum to 3,000,001 and is dropped whole, not clipped. Reading ends
  // there, so "c" is missing too, although its single byte would still have fitted beside the
  // first page.
  EXPECT_EQ((*over)["pages"], json({std::string(2'000'000, 'a'), ""}));
  EXPECT_EQ((*over)["truncated"], true);
}

TEST(DocumentsPdf, the_whole_document_reading_serves_when_pages_cannot_be_read) {
  const auto failing = [](const fs::path&) -> Result<std::string> { return error("no"); };
  const auto text = [](std::string value) {
    return [value](const fs::path&) -> Result<std::string> { return value; };
  };
  docs::PdfReaders readers;
  // With page reading failing, each case below is decided by the whole-document readings.
  readers.pages = [](const fs::path&) -> Result<std::vector<std::string>> { return error("no"); };
  // A blank whole-document text is a scan: what OCR reads serves.
  readers.ocr = text("ocr");
  struct Case {
    std::function<Result<std::string>(const fs::path&)> markdown;
    std::function<Result<std::string>(const fs::path&)> plain;
    Result<json> expected;
  };
  // Markdown is asked first and its text is kept untrimmed; plain text serves only when Markdown
  // fails. A blank Markdown text goes to OCR even though plain text would have answered. When both
  // readings fail the result is an error, and OCR is not used. These results are one page with
  // "paged" false and no "truncated" key, and 3,000,005 bytes are clipped to 3,000,000.
  const std::vector<Case> cases = {
      {text("  # Title\n"), failing,
       json{{"kind", "pdf"}, {"pages", {"  # Title\n"}}, {"paged", false}}},
      {failing, text("plain"), json{{"kind", "pdf"}, {"pages", {"plain"}}, {"paged", false}}},
      {text(" \n\t "), text("plain"), json{{"kind", "pdf"}, {"pages", {"ocr"}}, {"paged", false}}},
      {failing, failing, error("this PDF could not be read as text")},
      {text(std::string(3'000'005, 'x')), failing,
       json{{"kind", "pdf"}, {"pages", {std::string(3'000'000, 'x')}}, {"paged", false}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The same readers serve every case. Only these two readings change; the failing pages and the
    // OCR answer stay.
    readers.markdown = cases[i].markdown;
    readers.plain_text = cases[i].plain;
    EXPECT_EQ(docs::convert_pdf("x.pdf", readers), cases[i].expected);
  }
}

TEST(DocumentsPdf, pages_without_any_text_are_read_by_ocr) {
  int ocr_runs = 0;
  // Builds a reader that gives a fixed answer and counts its calls. The counter is shared by
  // reference, so it has to outlive the readers.
  const auto ocr = [&ocr_runs](Result<std::string> answer) {
    return [&ocr_runs, answer](const fs::path&) {
      ++ocr_runs;
      return answer;
    };
  };
  struct Case {
    std::vector<std::string> pages;
    Result<std::string> ocr;
    Result<json> expected;
    int runs;
  };
  // OCR reads the document as a whole, once, however many pages are blank, and its text comes back
  // as a single page with "paged" false. Blank OCR text is an error of its own, while a failure of
  // OCR is passed on behind a fixed prefix. Long OCR text is clipped like the other whole-document
  // readings.
  const std::vector<Case> cases = {
      {{" ", "", "\n"},
       std::string("Scanned words\n\nPage two"),
       json{{"kind", "pdf"}, {"pages", {"Scanned words\n\nPage two"}}, {"paged", false}},
       1},
      {{"", ""},
       std::string(" \n "),
       error("this PDF has no readable text (it may be scanned images)"),
       1},
      {{""},
       error("OCR: time limit of 15000 ms reached before page 3"),
       error("this PDF holds only images and OCR could not read them: OCR: time limit of 15000 "
             "ms reached before page 3"),
       1},
      {{""},
       std::string(3'000'005, 'o'),
       json{{"kind", "pdf"}, {"pages", {std::string(3'000'000, 'o')}}, {"paged", false}},
       1},
      // One page with text is no scan: the pages come as they are.
      {{"", "text"},
       std::string("unused"),
       json{{"kind", "pdf"}, {"pages", {"", "text"}}, {"paged", true}, {"truncated", false}},
       0},
      // A document without pages has nothing to scan.
      {{},
       std::string("unused"),
       json{{"kind", "pdf"}, {"pages", json::array()}, {"paged", true}, {"truncated", false}},
       0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The counter is shared by all cases and has to start each at zero.
    ocr_runs = 0;
    docs::PdfReaders readers = pages_of(cases[i].pages);
    readers.ocr = ocr(cases[i].ocr);
    EXPECT_EQ(docs::convert_pdf("x.pdf", readers), cases[i].expected);
    // A run count of 0 shows that OCR was not started at all, not merely that its answer went
    // unused.
    EXPECT_EQ(ocr_runs, cases[i].runs);
  }
}

TEST(DocumentsPdf, a_scanned_pdf_reaches_the_worker_as_its_words) {
  const test_support::TempDir dir("bv-pi-scan");
  const fs::path source = dir.file("source.pdf");
  // This PDF is only a source to be drawn. The scan built from its picture is what gets converted,
  // so the words can come back only by recognition.
  test_support::write_file(
      source, pdf_fixture::text_pdf(
                  {{.lines = {"Quarterly budget review", "Owner Dana Smith"}, .font_size = 28}}));
  const fs::path scan = dir.file("scan.pdf");
  test_support::write_file(scan,
                           pdf_fixture::image_pdf(pdf_fixture::render_gray(source, 150), 612, 792));
  const auto read = docs::convert(scan, "pdf");
  ASSERT_TRUE(read) << read.error();
  // A false "paged" shows that the text came from a whole-document reading and not from the pages.
  EXPECT_EQ((*read)["paged"], false);
  const std::string text = (*read)["pages"][0];
  // Searched for and not compared whole, so spacing and line breaks between the recognised words
  // do not matter.
  EXPECT_NE(text.find("Quarterly budget review"), std::string::npos) << text;
  EXPECT_NE(text.find("Dana Smith"), std::string::npos) << text;
}

TEST(DocumentsPdf, real_files_are_read_page_by_page_by_poppler) {
  const auto two = docs::convert(document_fixtures::file("two_pages.pdf"), "pdf");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, (json{{"kind", "pdf"},
                        {"pages", {"Hello page one", "Page two"}},
                        {"paged", true},
                        {"truncated", false}}));
  const auto ten = docs::convert(document_fixtures::file("ten_pages.pdf"), "pdf");
  ASSERT_TRUE(ten) << ten.error();
  ASSERT_EQ((*ten)["pages"].size(), 10u);
  for (std::size_t page = 0; page < 10; ++page) {
    const std::string text = (*ten)["pages"][page];
    // Page 0 is made of the letter a, page 9 of j, so a page in the wrong place would show.
    const char letter = static_cast<char>('a' + page);
    EXPECT_EQ(text.substr(0, 5), std::string(1, letter) + "0000") << page;
    // Each page must hold 39,800 of its letter. Ten such pages stay well below the budget of
    // 3,000,000 bytes, so none is dropped.
    EXPECT_EQ(std::count(text.begin(), text.end(), letter), 40 * 995) << page;
  }
  EXPECT_EQ(docs::convert(document_fixtures::file("broken.pdf"), "pdf"),
            error("this PDF could not be read as text"));
  // A page without text comes back as an empty one between the others.
  const test_support::TempDir dir("bv-pi-pages");
  // The empty middle page has to keep its place, or "Third page" would move up to the second
  // position.
  test_support::write_file(
      dir.file("gap.pdf"),
      pdf_fixture::text_pdf({{.lines = {"First page"}}, {.lines = {}}, {.lines = {"Third page"}}}));
  EXPECT_EQ(docs::convert(dir.file("gap.pdf"), "pdf"),
            (json{{"kind", "pdf"},
                  {"pages", {"First page", "", "Third page"}},
                  {"paged", true},
                  {"truncated", false}}));
}

TEST(DocumentsPdf, a_layout_poppler_cannot_finish_in_time_is_stopped_at_the_budget) {
  // 100,000 scattered glyphs on a page: the reading-order layout takes about
  // nine seconds here, the raw order a fifth of one; the limits lie far from
  // both.
  const test_support::TempDir dir("bv-pi-glyphs");
  const fs::path glyphs = dir.file("glyphs.pdf");
  // 1,000 times 100 gives the 100,000 glyphs.
  test_support::write_file(glyphs, crafted::pdf_scattered_glyphs(1'000, 100));
  const auto failing = [](const fs::path&) -> Result<std::string> { return error("no"); };
  // Reading by pages is given up after 1.5 seconds, which leaves about 4.5 of the 6 seconds for
  // the Markdown reading in raw order.
  docs::PdfReaders raw_order{.time_limit = 6s, .pages_limit = 1500ms};
  // With the Markdown reading gone, the plain text is the same layout again
  // and meets the end of the budget.
  docs::PdfReaders reading_order{.markdown = failing, .time_limit = 3s, .pages_limit = 1500ms};
  // Page reading uses up its 1.5 seconds and Markdown fails at once, so plain text starts with
  // about 1.5 of the 3 seconds left, far less than the layout needs. The error has to name the
  // time and not an unreadable PDF.
  const Result<json> stopped = docs::convert_pdf(glyphs, reading_order);
  EXPECT_EQ(stopped, error("document took too long to convert"));
  const Result<json> raw = docs::convert_pdf(glyphs, raw_order);
  ASSERT_TRUE(raw) << raw.error();
  // The text came from the whole document, since the page reading had been stopped.
  EXPECT_EQ((*raw)["paged"], false);
  // Half the number of glyphs is asked for, so the test does not depend on every one being
  // extracted.
  EXPECT_GT((*raw)["pages"][0].get<std::string>().size(), 50'000u);
  // The readings that were stopped hold nothing up: the next document is read.
  const auto two = docs::convert(document_fixtures::file("two_pages.pdf"), "pdf");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ((*two)["pages"], json({"Hello page one", "Page two"}));
}

TEST(DocumentsPdf, a_reading_gets_no_more_than_is_left_of_the_budget) {
  // One counter for all four readings: whichever of them started would raise it.
  int runs = 0;
  docs::PdfReaders readers;
  const auto counted = [&runs](const fs::path&) -> Result<std::string> {
    ++runs;
    return std::string("text");
  };
  readers.pages = [&runs](const fs::path&) -> Result<std::vector<std::string>> {
    ++runs;
    return std::vector<std::string>{"page"};
  };
  readers.markdown = counted;
  readers.plain_text = counted;
  readers.ocr = counted;
  // With nothing left from the outset no reading may start, although each would have answered at
  // once. The result is the time error, not the one for an unreadable PDF.
  readers.time_limit = 0ms;
  EXPECT_EQ(docs::convert_pdf("x.pdf", readers), error("document took too long to convert"));
  EXPECT_EQ(runs, 0);
}

}  // namespace
