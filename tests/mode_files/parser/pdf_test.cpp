#include "mode_files/parser/pdf.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "auth/support/log_capture.h"
#include "mode_files/parser/detail/heap_limit.h"
#include "mode_files/parser/normalize.h"
#include "mode_files/parser/ocr.h"
#include "mode_files/parser/pdf_fixture.h"
#include "ooxml/support/crafted_documents.h"
#include "support/files.h"

namespace {

namespace parser = mode_files::parser;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvVar {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
  // literals.
  ScopedEnvVar(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because the coming setenv may invalidate what getenv returned. An
    // unset variable leaves old_ empty, which the destructor tells apart from a variable set to an
    // empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, possibly over a newer one.
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string current_path_var() {
  // A null pointer must not reach std::string, so an unset PATH falls back to the usual folders.
  const char* p = std::getenv("PATH");
  return p != nullptr ? p : "/usr/bin:/bin";
}

// A folder of stand-in programs to put in front of PATH.
class FakePrograms {
 public:
  FakePrograms() : dir_("fake-programs") {}
  void add(const std::string& name, const std::string& script) {
    test_support::write_file(dir_.file(name), "#!/bin/sh\n" + script + "\n");
    // Replaces the file's mode with read, write and execute for the owner; without the execute bit
    // the script could not be started by name.
    fs::permissions(dir_.file(name), fs::perms::owner_all);
  }
  // A program of the same name that runs the real one.
  void link_real(const std::string& name) {
    const auto real = "/usr/bin/" + name;
    fs::create_symlink(real, dir_.file(name));
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path file(const std::string& name) const { return dir_.file(name); }

 private:
  test_support::TempDir dir_;
};

// The text is captured by value, so the extractor stays usable after this call; the path it is
// given is ignored.
parser::PdfExtractor returns(std::string text) {
  return [text](const fs::path&) -> Result<std::string> { return text; };
}
parser::PdfExtractor fails(std::string message) {
  return [message](const fs::path&) -> Result<std::string> { return error(message); };
}

class ParserPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    parser::set_pdf_text_helper(fs::path(BRISVALE_BINARY_DIR) / "brisvale-pdf-text");
    // Set before the test body runs, so temporary folders that follow TMPDIR land in scratch_,
    // where TearDown can see what was left.
    tmp_.emplace("TMPDIR", scratch_.path().string());
    test_support::write_file(
        dir_.file("text.pdf"),
        pdf_fixture::text_pdf(
            {{.lines = {"INTRODUCTION", "The quick brown fox jumps over the lazy dog."}},
             {.lines = {"Second page text."}}}));
  }
  void TearDown() override {
    parser::set_pdf_text_helper({});
    // No OCR folder may outlive its step.
    std::string left;
    // Names are gathered into one string so that a failure shows what was left, not just that
    // something was.
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      left += entry.path().filename().string() + " ";
    }
    EXPECT_EQ(left, "") << "left in the temporary folder";
  }

  // An image-only PDF of the given text pages (rendered at `dpi`).
  fs::path scanned(const std::string& name, const std::vector<pdf_fixture::TextPage>& pages,
                   int dpi) {
    // Goes from text to PDF, to grey pixels, to a PDF with those pixels alone, so no text can be
    // extracted from the result. At 150 dpi a page 460 points wide becomes about 958 pixels wide.
    const fs::path source = dir_.file(name + ".source.pdf");
    test_support::write_file(source, pdf_fixture::text_pdf(pages));
    const auto images = pdf_fixture::render_gray(source, dpi);
    const fs::path out = dir_.file(name);
    // Each page gets the size of the first one, so `pages` must not be empty and pages of another
    // size would be stretched.
    test_support::write_file(
        out, pdf_fixture::image_pdf(images, pages.front().width, pages.front().height));
    return out;
  }

  test_support::TempDir dir_{"parser-pdf"};
  test_support::TempDir scratch_{"parser-pdf-tmp"};
  // Declared after scratch_ and therefore destroyed first: TMPDIR has its old value back before
  // the folder it pointed to goes away.
  std::optional<ScopedEnvVar> tmp_;
};

TEST_F(ParserPdf, text_from_the_first_extractor_never_starts_pdftotext) {
  FakePrograms fake;
  // The script leaves a file behind when it runs, so the missing file further down proves that
  // pdftotext was not started, whatever text came back.
  fake.add("pdftotext", "touch '" + fake.file("ran").string() + "'; echo fake");
  ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
  const auto mark = log_test::mark();
  const auto text = parser::parse_pdf(dir_.file("text.pdf"));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("INTRODUCTION"), std::string::npos);
  EXPECT_NE(text->find("Second page text."), std::string::npos);
  EXPECT_FALSE(fs::exists(fake.file("ran")));
  // Comparing the whole list also shows that no later step logged anything.
  EXPECT_EQ(log_test::messages_since(mark, "[parser]"),
            std::vector<std::string>{fmt::format(
                "[parser] poppler returned {} chars from Some(\"text.pdf\")", text->size())});
}

// Also checks the fixture itself: a wrong offset or length in the hand-written file could show up
// here, apart from the rest of the chain.
TEST_F(ParserPdf, the_real_pdftotext_reads_the_hand_written_pdf) {
  const auto text = parser::pdftotext_extract(dir_.file("text.pdf"), 60s);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("The quick brown fox jumps over the lazy dog."), std::string::npos);
  EXPECT_NE(text->find("Second page text."), std::string::npos);
}

TEST_F(ParserPdf, each_failing_step_hands_over_to_the_next_with_a_log_line) {
  const std::string file = "Some(\"text.pdf\")";
  // An empty `text` marks the case that reads the real file: the text is then searched for a known
  // phrase, and the last log line is dropped because its count is not fixed here. Where `second`
  // is nullptr, pdftotext succeeds and the chain ends before it.
  struct Case {
    std::string name;
    parser::PdfExtractor first;
    std::string pdftotext_script;  // empty: the real program
    parser::PdfExtractor second;
    std::string text;
    std::vector<std::string> log;
  };
  // The counts in the log follow from the scripts: "from cli" has 8 characters, "second text" 11
  // and "second" 6. Text of nothing but whitespace counts as 0 useful characters. In the last case
  // the shell's printf turns \377 into the byte 0xFF, which is never valid in UTF-8 and sits at
  // index 2, after "ok".
  const std::vector<Case> cases = {
      {"first fails, pdftotext reads",
       fails("bad xref"),
       "",
       nullptr,
       "",
       {"[parser] poppler error on " + file + ": bad xref, trying pdftotext",
        "[parser][poppler] pdftotext_start file=" + file + " os=linux arch=x86_64"}},
      {"first throws",
       [](const fs::path&) -> Result<std::string> { throw std::runtime_error("x"); },
       "printf 'from cli'",
       nullptr,
       "from cli",
       {"[parser] poppler panicked on " + file + ", trying pdftotext",
        "[parser][poppler] pdftotext_start file=" + file + " os=linux arch=x86_64",
        "[parser] pdftotext returned 8 chars from " + file}},
      {"blank texts move on to the second extractor",
       returns(" \n\t"),
       "printf '   '",
       returns("second text"),
       "second text",
       {"[parser] poppler returned 0 useful chars from " + file + ", trying pdftotext",
        "[parser][poppler] pdftotext_start file=" + file + " os=linux arch=x86_64",
        "[parser] pdftotext returned 0 useful chars from " + file + ", trying poppler-raw",
        "[parser] poppler-raw returned 11 chars from " + file}},
      {"pdftotext failing names its status and error",
       returns(""),
       "echo 'Syntax Error: broken' >&2; exit 3",
       returns("second"),
       "second",
       {"[parser] poppler returned 0 useful chars from " + file + ", trying pdftotext",
        "[parser][poppler] pdftotext_start file=" + file + " os=linux arch=x86_64",
        "[parser] pdftotext failed on " + file +
            ": pdftotext exited with exit status: 3: Syntax Error: broken, trying poppler-raw",
        "[parser] poppler-raw returned 6 chars from " + file}},
      {"pdftotext output that is not UTF-8",
       returns(""),
       "printf 'ok\\377'",
       returns("second"),
       "second",
       {"[parser] poppler returned 0 useful chars from " + file + ", trying pdftotext",
        "[parser][poppler] pdftotext_start file=" + file + " os=linux arch=x86_64",
        "[parser] pdftotext failed on " + file +
            ": pdftotext output is not UTF-8: invalid UTF-8 sequence at byte 2, trying poppler-raw",
        "[parser] poppler-raw returned 6 chars from " + file}},
  };
  for (const Case& c : cases) {
    FakePrograms fake;
    // Without a script the fake folder stays empty, and the search goes on through PATH to the
    // real pdftotext.
    if (!c.pdftotext_script.empty()) fake.add("pdftotext", c.pdftotext_script);
    ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
    const auto mark = log_test::mark();
    const auto text = parser::parse_pdf(
        dir_.file("text.pdf"),
        parser::PdfOptions{.first_extractor = c.first, .second_extractor = c.second});
    // The case name goes into each message, as the cases share these lines.
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error();
    if (!c.text.empty()) {
      EXPECT_EQ(*text, c.text) << c.name;
    } else {
      EXPECT_NE(text->find("lazy dog"), std::string::npos) << c.name;
    }
    auto log = log_test::messages_since(mark, "[parser]");
    // The exit line carries a time; it is checked apart.
    std::erase_if(
        log, [](const std::string& m) { return m.find("pdftotext_exit") != std::string::npos; });
    // Has to come after the exit line is removed, so that the count is the last entry.
    if (c.text.empty()) log.pop_back();  // "pdftotext returned N chars"
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST_F(ParserPdf, a_missing_or_hanging_pdftotext_is_skipped) {
  FakePrograms fake;
  // With exec the sleep takes the place of the shell, so the process that the time limit has to
  // stop is the sleep itself.
  fake.add("pdftotext", "exec sleep 60");
  {
    // The inner block ends the first PATH change before the second half sets its own.
    ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
    const auto mark = log_test::mark();
    const auto text = parser::parse_pdf(dir_.file("text.pdf"),
                                        parser::PdfOptions{.pdftotext_limit = 200ms,
                                                           .first_extractor = fails("x"),
                                                           .second_extractor = returns("raw")});
    EXPECT_EQ(text.value(), "raw");
    const auto log = log_test::messages_since(mark, "[parser] pdftotext failed");
    // Asserted, not just expected, because the next check reads log[0].
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "[parser] pdftotext failed on Some(\"text.pdf\"): pdftotext timed out after "
              "200 ms, trying poppler-raw");
  }
  test_support::TempDir empty("empty-path");
  // PATH holds nothing but an empty folder here, with no fallback to the old value, so pdftotext
  // cannot be found at all.
  ScopedEnvVar path("PATH", empty.path().string());
  const auto mark = log_test::mark();
  const auto text = parser::parse_pdf(
      dir_.file("text.pdf"),
      parser::PdfOptions{.first_extractor = fails("x"), .second_extractor = returns("raw")});
  EXPECT_EQ(text.value(), "raw");
  const auto spawn = log_test::messages_since(mark, "[parser][poppler] pdftotext_spawn_failed");
  ASSERT_EQ(spawn.size(), 1u);
  EXPECT_NE(spawn[0].find("kind=not_found error=No such file or directory"), std::string::npos);
  // Using at(0) makes a missing log line fail the test with an exception instead of reading past
  // the end.
  EXPECT_EQ(
      log_test::messages_since(mark, "[parser] pdftotext failed").at(0),
      "[parser] pdftotext failed on Some(\"text.pdf\"): failed to run pdftotext: is "
      "poppler-utils installed? (No such file or directory (os error 2)), trying poppler-raw");
}

TEST_F(ParserPdf, the_second_extractor_renders_raw_order_text_with_list_items) {
  // Byte 0x95 is the bullet in WinAnsi, the encoding the fixture's font declares. The space after
  // it also ends the C++ hex escape, which would otherwise take in any hex digits that follow.
  test_support::write_file(
      dir_.file("list.pdf"),
      pdf_fixture::text_pdf({{.lines = {"AGENDA", "\x95 first point", "plain line"}}}));
  const auto md = parser::poppler_markdown(dir_.file("list.pdf"));
  ASSERT_TRUE(md.has_value()) << md.error();
  // The bullet must come out as a "- " list item, with the lines around it unchanged and in order.
  EXPECT_NE(md->find("AGENDA\n- first point\nplain line"), std::string::npos) << *md;
  EXPECT_FALSE(parser::poppler_markdown(dir_.file("missing.pdf")).has_value());
}

TEST_F(ParserPdf, an_image_only_page_is_read_by_ocr_as_the_tesseract_program_reads_it) {
  // The page is scanned at 150 dpi, while OCR renders it at 300, so the recognised image is an
  // enlarged one.
  const fs::path scan =
      scanned("scan.pdf",
              {{.lines = {"MEETING NOTES", "The budget review moves to Thursday.", "Owner: Dana"},
                .width = 460,
                .height = 160,
                .font_size = 20}},
              150);
  const auto mark = log_test::mark();
  const auto text = parser::parse_pdf(scan);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("budget review"), std::string::npos) << *text;

  // The same page through the command-line engine with the same data and mode.
  test_support::TempDir peer("tesseract-peer");
  // Uses the resolution that the chain logs below, so that both engines see the same picture. Any
  // output from the command counts as a failure.
  EXPECT_EQ(test_support::command_output(fmt::format("pdftoppm -png -r 300 '{}' '{}/page'",
                                                     scan.string(), peer.path().string())),
            "");
  std::string cli = test_support::command_output(
      fmt::format("OMP_THREAD_LIMIT=1 tesseract '{}/page-1.png' - --psm 6 -l eng 2>/dev/null",
                  peer.path().string()));
  // Both sides are normalized first, so differences that normalization removes do not count; the
  // words themselves must agree.
  EXPECT_EQ(parser::normalize_text(*text).value(), parser::normalize_text(cli).value());

  const auto log = log_test::messages_since(mark, "[parser]");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[parser] OCR: rendering 1 pages at 300 DPI, running tesseract"),
            log.end());
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "[parser][poppler] pdftoppm_start file=Some(\"scan.pdf\") dpi=300 max_pages=50"),
      log.end());
}

TEST_F(ParserPdf, a_long_scan_is_read_for_its_first_fifty_pages_only) {
  std::vector<pdf_fixture::TextPage> pages;
  // 120 pages lie well past the limit of 50, and each carries its own number, so the output shows
  // which pages were read.
  for (int i = 1; i <= 120; ++i) {
    pages.push_back(
        {.lines = {fmt::format("PAGE {}", i)}, .width = 200, .height = 60, .font_size = 24});
  }
  const fs::path scan = scanned("long.pdf", pages, 100);
  const auto mark = log_test::mark();
  const auto text = parser::ocr_pdf(scan, 10min);
  ASSERT_TRUE(text.has_value()) << text.error();
  std::vector<std::string> chunks;
  // Cuts the text at each blank line. The piece after the last separator is kept too, so 49
  // separators give 50 chunks.
  for (std::size_t at = 0;;) {
    const auto end = text->find("\n\n", at);
    chunks.push_back(text->substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  // A page without recognised text would still have to keep its place for this count to hold. The
  // assertion also guards front() and back() below.
  ASSERT_EQ(chunks.size(), 50u) << *text;
  EXPECT_NE(chunks.front().find("1"), std::string::npos) << chunks.front();
  EXPECT_NE(chunks.back().find("50"), std::string::npos) << chunks.back();
  // None of the numbers 1 to 50 contains "51", so finding it would mean a page past the limit was
  // read.
  EXPECT_EQ(text->find("51"), std::string::npos);
  EXPECT_EQ(
      log_test::messages_since(mark, "[parser] OCR: rendering"),
      std::vector<std::string>{"[parser] OCR: rendering 50 pages at 300 DPI, running tesseract"});
}

TEST_F(ParserPdf, a_blank_scan_has_no_text_content) {
  // With no lines the content stream draws nothing, so the scan is an even white page.
  const fs::path scan = scanned("blank.pdf", {{.lines = {}, .width = 300, .height = 200}}, 72);
  const auto text = parser::parse_pdf(scan);
  ASSERT_FALSE(text.has_value());
  // OCR ran and found nothing, which is reported with a different message from a file that could
  // not be read.
  EXPECT_EQ(text.error(), "parser: file produced no text content");
}

TEST_F(ParserPdf, unreadable_pdfs_fail_with_the_general_text_and_log_the_detail) {
  // Opening the encrypted copy needs a password that the parser is not given. The command must
  // print nothing, or the locked file may not exist for the loop below.
  ASSERT_EQ(test_support::command_output(
                fmt::format("qpdf --encrypt user-secret owner-secret 256 -- '{}' '{}'",
                            dir_.file("text.pdf").string(), dir_.file("locked.pdf").string())),
            "");
  // The header is right, but there are no objects, cross-reference table or trailer behind it.
  test_support::write_file(dir_.file("garbage.pdf"), "%PDF-1.4\nthis is not a pdf body");
  const std::pair<const char*, const char*> files[] = {
      {"locked.pdf", "the document is password-protected"},
      {"garbage.pdf", "the document could not be opened"}};
  // Both files fail at every step. The caller gets one general error for either, while the log
  // tells the two reasons apart.
  for (const auto& [name, reason] : files) {
    const auto mark = log_test::mark();
    const auto text = parser::parse_pdf(dir_.file(name));
    ASSERT_FALSE(text.has_value()) << name;
    EXPECT_EQ(text.error(), parser::unreadable_pdf_error) << name;
    EXPECT_EQ(log_test::messages_since(mark, "[parser] poppler error on"),
              std::vector<std::string>{fmt::format(
                  "[parser] poppler error on Some(\"{}\"): {}, trying pdftotext", name, reason)});
    EXPECT_EQ(log_test::messages_since(mark, "[parser] poppler-raw failed on"),
              std::vector<std::string>{fmt::format(
                  "[parser] poppler-raw failed on Some(\"{}\"): {}, trying OCR", name, reason)});
    const auto ocr = log_test::messages_since(mark, "[parser] OCR failed on");
    ASSERT_EQ(ocr.size(), 1u) << name;
    // Just the start of the message is compared, which leaves the exit code and pdftoppm's own
    // words open.
    EXPECT_NE(ocr[0].find("pdftoppm failed with exit status"), std::string::npos) << ocr[0];
  }
}

TEST_F(ParserPdf, a_scan_without_pdftoppm_on_path_fails_and_logs_why) {
  // The scan has to be made before PATH is emptied, because making it runs pdftoppm as well.
  const fs::path scan =
      scanned("scan2.pdf", {{.lines = {"HELLO"}, .width = 200, .height = 80}}, 72);
  test_support::TempDir empty("no-programs");
  ScopedEnvVar path("PATH", empty.path().string());
  const auto mark = log_test::mark();
  const auto text = parser::parse_pdf(scan);
  EXPECT_EQ(text.error(), parser::unreadable_pdf_error);
  EXPECT_EQ(
      log_test::messages_since(mark, "[parser] OCR failed"),
      std::vector<std::string>{
          "[parser] OCR failed on Some(\"scan2.pdf\"): OCR requires 'pdftoppm' (Poppler) to be "
          "installed and available on PATH (os=linux)"});
  // The lookup itself is logged as completed with nothing found, so the failure comes from the
  // search and not from a renderer that ran badly.
  EXPECT_EQ(log_test::messages_since(mark, "[parser][dependency] lookup_complete"),
            std::vector<std::string>{"[parser][dependency] lookup_complete binary=pdftoppm "
                                     "status=not_found found=false stdout_bytes=0 stderr_bytes=0"});
}

TEST_F(ParserPdf, a_hanging_renderer_is_stopped_at_the_ocr_time_limit) {
  FakePrograms fake;
  fake.add("pdftoppm", "exec sleep 60");
  ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
  // Calls the OCR step directly. The limit is far below the script's 60 seconds, so a normal end
  // of the script cannot pass for a timeout.
  const auto text = parser::ocr_pdf(dir_.file("text.pdf"), 200ms);
  EXPECT_EQ(text.error(), "OCR: pdftoppm timed out after 200 ms");
}

TEST_F(ParserPdf, a_renderer_that_writes_no_page_images_is_an_error) {
  FakePrograms fake;
  // Exit status 0 alone must not count as success; the step also has to find page images.
  fake.add("pdftoppm", "exit 0");
  ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
  EXPECT_EQ(parser::ocr_pdf(dir_.file("text.pdf"), 10s).error(),
            "OCR: pdftoppm produced no page images");
}

TEST_F(ParserPdf, undecodable_page_images_are_skipped) {
  FakePrograms fake;
  // Writes one broken "PNG" where the page images go (the last argument + "-1.png").
  fake.add("pdftoppm", "for last; do :; done; printf 'not a png' > \"$last-1.png\"");
  ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
  const auto mark = log_test::mark();
  const auto text = parser::ocr_pdf(dir_.file("text.pdf"), 60s);
  ASSERT_TRUE(text.has_value()) << text.error();
  // A page that cannot be decoded is logged and passed over, so the step still succeeds, here with
  // empty text because it was the only page.
  EXPECT_EQ(*text, "");
  const auto failed = log_test::messages_since(mark, "[parser] OCR: failed to load page 1: ");
  EXPECT_EQ(failed.size(), 1u);
}

TEST_F(ParserPdf, a_layout_poppler_cannot_finish_in_time_is_stopped_and_the_chain_goes_on) {
  // 100,000 scattered glyphs on a page: the reading-order layout takes about
  // nine seconds here, the raw order a fifth of one. The limit lies far from
  // both, and further from the raw order, which a loaded machine slows: with 30
  // busy processes on 15 cores it took over 1.5 s.
  test_support::write_file(dir_.file("glyphs.pdf"), crafted::pdf_scattered_glyphs(1'000, 100));
  const auto mark = log_test::mark();
  const auto text =
      parser::parse_pdf(dir_.file("glyphs.pdf"),
                        parser::PdfOptions{.extractor_limit = 3000ms, .pdftotext_limit = 3000ms});
  ASSERT_TRUE(text.has_value()) << text.error();
  auto log = log_test::messages_since(mark, "[parser]");
  // The start and exit lines are left out so that the list holds just the outcome of each step.
  std::erase_if(log, [](const std::string& m) {
    return m.find("pdftotext_start") != std::string::npos ||
           m.find("pdftotext_exit") != std::string::npos;
  });
  const std::string file = "Some(\"glyphs.pdf\")";
  // Two steps have to hit the limit and the third has to finish. The extra parentheses keep the
  // commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(
      log, (std::vector<std::string>{
               "[parser] poppler error on " + file +
                   ": the text extraction was stopped after its 3000 ms, trying pdftotext",
               "[parser] pdftotext failed on " + file +
                   ": pdftotext timed out after 3000 ms, trying poppler-raw",
               fmt::format("[parser] poppler-raw returned {} chars from {}", text->size(), file)}));
}

TEST_F(ParserPdf, a_missing_helper_fails_its_steps_and_pdftotext_reads_on) {
  // Replaces the helper chosen in SetUp; TearDown clears it again.
  parser::set_pdf_text_helper(dir_.file("no-such-helper"));
  const auto mark = log_test::mark();
  const auto text = parser::parse_pdf(dir_.file("text.pdf"));
  ASSERT_TRUE(text.has_value()) << text.error();
  // PATH is unchanged, so pdftotext can still read the file after the helper fails to start.
  EXPECT_NE(text->find("lazy dog"), std::string::npos);
  EXPECT_EQ(log_test::messages_since(mark, "[parser] poppler error"),
            std::vector<std::string>{
                "[parser] poppler error on Some(\"text.pdf\"): the PDF text helper could not be "
                "started: No such file or directory, trying pdftotext"});
}

TEST_F(ParserPdf, the_page_by_page_reading_splits_the_helpers_output_at_each_page_end) {
  const auto pages = parser::poppler_pages(dir_.file("text.pdf"), 10s);
  ASSERT_TRUE(pages.has_value()) << pages.error();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_NE((*pages)[0].find("lazy dog"), std::string::npos) << (*pages)[0];
  // The first page's phrase must be absent here, which shows the pages were split and not merely
  // repeated.
  EXPECT_EQ((*pages)[1].find("lazy dog"), std::string::npos) << (*pages)[1];
  EXPECT_NE((*pages)[1].find("Second page text."), std::string::npos) << (*pages)[1];

  using Pages = std::vector<std::string>;
  // Each script plays the helper, whose output ends every page with the byte 0xFF, a value that
  // cannot occur in UTF-8 text.
  struct Case {
    std::string helper;  // the stand-in helper's script
    Result<Pages> expected;
    // The default leaves ample time; the sleeping case sets 300 ms to run into the limit.
    std::chrono::milliseconds limit = 10s;
  };
  const std::string file = dir_.file("text.pdf").string();
  // The first script prints its arguments as pages, which shows the helper is called with "pages"
  // and the file. Two end bytes in a row keep an empty page, and no output at all means no pages,
  // not an error. The stray byte \200 becomes the replacement character. Text without its end byte
  // is an error after a normal exit, yet is dropped quietly when the output cap cut it. On a
  // failing exit the helper's error text wins, even though one page had arrived.
  const std::vector<Case> cases = {
      {"printf '%s\377' \"$@\"", Pages{"pages", file}},
      {"printf 'one\377\377three\377'", Pages{"one", "", "three"}},
      {"exit 0", Pages{}},
      {"printf '\200\377'", Pages{"\uFFFD"}},
      // Past the output cap, the page being cut short is left out.
      {"printf 'one\377'; head -c 17000000 /dev/zero | tr '\\0' x", Pages{"one"}},
      {"printf 'one\377two'", error("the last page's text was cut short")},
      {"echo 'the document is password-protected' >&2; printf 'one\377'; exit 4",
       error("the document is password-protected")},
      {"exec sleep 60", error("the text extraction was stopped after its 300 ms"), 300ms},
  };
  FakePrograms fake;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // A new name per case means no script is overwritten by the next one.
    const std::string name = "helper" + std::to_string(i);
    fake.add(name, cases[i].helper);
    parser::set_pdf_text_helper(fake.file(name));
    EXPECT_EQ(parser::poppler_pages(file, cases[i].limit), cases[i].expected);
  }
}

TEST_F(ParserPdf, the_chains_programs_run_with_the_heap_limit) {
  FakePrograms fake;
  // Limits are inherited by child processes, so the script's own output shows the one it was
  // started with.
  fake.add("pdftotext", "ulimit -d");  // the data segment limit, in KiB
  ScopedEnvVar path("PATH", fake.path().string() + ":" + current_path_var());
  const auto text =
      parser::parse_pdf(dir_.file("text.pdf"), parser::PdfOptions{.first_extractor = fails("x")});
  // The shell reports KiB, hence the division by 1024; the newline comes from ulimit's output.
  EXPECT_EQ(text.value(), std::to_string(parser::child_heap_limit_bytes / 1024) + "\n");

  namespace cp = core::child_process;
  const auto limited = parser::detail::with_heap_limit(
      cp::Command{.program = "pdftotext", .args = {"a.pdf", "-"}}, 1000);
  EXPECT_EQ(limited.program, cp::find_program("prlimit").value().string());
  // The program is given by its full path, found through the PATH set above and so leading to the
  // fake one. The "--" keeps prlimit from taking the program's arguments as its own options, and
  // --core=0 turns core dumps off.
  EXPECT_EQ(limited.args,
            (std::vector<std::string>{"--data=1000", "--core=0", "--",
                                      fake.file("pdftotext").string(), "a.pdf", "-"}));
  // A program that cannot be found keeps its own name instead of being wrapped in prlimit.
  const cp::Command missing{.program = "no-such-program", .args = {"x"}};
  EXPECT_EQ(parser::detail::with_heap_limit(missing, 1000).program, "no-such-program");
}

}  // namespace
