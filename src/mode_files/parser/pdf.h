// PDF files to text: poppler's reading-order text, then the pdftotext program,
// then poppler's raw-order text with a small Markdown pass, then OCR. The first
// step whose text is not blank wins; every hand-over is logged. pdftotext runs
// under a 60 s limit and OCR under 10 minutes in all. Blocking; any thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

inline constexpr std::string_view unreadable_pdf_error =
    "This PDF could not be read. It may be damaged, password-protected or scanned (scanned "
    "PDFs aren't supported yet; export a PDF with text instead).";

using PdfExtractor = std::function<Result<std::string>(const std::filesystem::path&)>;

struct PdfOptions {
  std::chrono::milliseconds pdftotext_limit = std::chrono::seconds(60);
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

// The two in-process extractors: poppler's text in reading order, and poppler's
// raw-order text with headings and list items marked in Markdown.
Result<std::string> poppler_text(const std::filesystem::path& path);
Result<std::string> poppler_markdown(const std::filesystem::path& path);

}  // namespace mode_files::parser
