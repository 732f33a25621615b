// PDF files to text: poppler's reading-order text, then the pdftotext program,
// then poppler's raw-order text with a small Markdown pass, then OCR. The first
// step whose text is not blank wins; every hand-over is logged. Every step runs
// in child processes with limits, so none holds the calling thread past its
// time: the two poppler steps run our helper program brisvale-pdf-text (10 s
// each, 192 MiB of heap), pdftotext runs under 10 s, OCR under 10 minutes in
// all, and pdftotext and pdftoppm get the same heap limit (through prlimit,
// when it is installed). A document whose layout poppler cannot finish in time
// (scattered glyphs make it quadratic) thus fails those steps and goes on to
// the next. The same helper gives the page-by-page text the Meeting Pi worker
// reads (poppler_pages). Blocking; any thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace mode_files::parser {

inline constexpr std::string_view unreadable_pdf_error =
    "This PDF could not be read. It may be damaged, password-protected or scanned (scanned "
    "PDFs aren't supported yet; export a PDF with text instead).";

using PdfExtractor = std::function<Result<std::string>(const std::filesystem::path&)>;

// Time and heap of each poppler step and of pdftotext, and the heap of
// pdftoppm: far beyond what a document within the text limit needs.
inline constexpr std::chrono::milliseconds default_extractor_limit = std::chrono::seconds(10);
inline constexpr std::size_t child_heap_limit_bytes = std::size_t{192} << 20;

struct PdfOptions {
  std::chrono::milliseconds extractor_limit = default_extractor_limit;
  std::chrono::milliseconds pdftotext_limit = default_extractor_limit;
  std::chrono::milliseconds ocr_limit = std::chrono::minutes(10);
  // Test seams: stand-ins for the two in-process extractors (none: poppler's).
  PdfExtractor first_extractor;
  PdfExtractor second_extractor;
};

// The first useful step's text, unchanged.
Result<std::string> parse_pdf(const std::filesystem::path& path, const PdfOptions& options = {});

// The pdftotext step alone: the program's standard output.
Result<std::string> pdftotext_extract(const std::filesystem::path& path,
                                      std::chrono::milliseconds time_limit);

// The poppler extractors: poppler's text in reading order, and poppler's
// raw-order text with list items marked in Markdown; each through the helper
// program, stopped at `time_limit`.
Result<std::string> poppler_text(const std::filesystem::path& path,
                                 std::chrono::milliseconds time_limit = default_extractor_limit);
Result<std::string> poppler_markdown(
    const std::filesystem::path& path,
    std::chrono::milliseconds time_limit = default_extractor_limit);
// poppler's text of each page in reading order, in page order, through the
// helper program, stopped at `time_limit`; a page that cannot be made fails
// the whole. Past 16 MiB of text the pages before the one that reached it
// come back (far more than any caller keeps) and the rest are left out.
Result<std::vector<std::string>> poppler_pages(const std::filesystem::path& path,
                                               std::chrono::milliseconds time_limit);

// The helper program: the one set_pdf_text_helper named, else brisvale-pdf-text
// beside this process's executable (in the build tree and in an installed one).
// Nothing when none is there.
std::optional<std::filesystem::path> pdf_text_helper();
// Test and benchmark seam: the helper's path (an empty path restores the
// search). Any thread.
void set_pdf_text_helper(std::filesystem::path program);

}  // namespace mode_files::parser
