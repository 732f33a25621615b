// PDF files as text for the Meeting Pi worker: poppler's text page by page,
// each page trimmed, within a budget of 3,000,000 bytes over the pages; when
// that extraction fails, the mode files' second reading of the whole document
// (Markdown, else plain text). A PDF whose pages hold no text at all (a scan)
// is read by the OCR that uploads end in (the mode files' ocr_pdf: pdftoppm and
// Tesseract, English), and comes back as one text.
//
// poppler runs in the mode files' helper program (a child process), never on
// the calling thread, and every reading gets what is left of one time budget
// for the whole conversion (the page-by-page reading at most 10 s of it, OCR at
// most 15 s), so that the answer reaches the worker within its 20 s wait: a
// document whose layout poppler cannot finish in time (scattered glyphs) is
// stopped, and the thread is free again. Blocking; any thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"

namespace meeting_pi::documents {

// The whole conversion of a PDF ends here, OCR included, so that the answer
// (and its log line) still reach the worker within its 20 s wait.
inline constexpr std::chrono::milliseconds pdf_time_limit = std::chrono::seconds(18);
// The page-by-page reading stops here, leaving the whole-document reading time
// of its own.
inline constexpr std::chrono::milliseconds pdf_pages_limit = std::chrono::seconds(10);
// The OCR of a scanned PDF stops here (or sooner, when the readings before it
// leave less of the budget).
inline constexpr std::chrono::milliseconds pdf_ocr_limit = std::chrono::seconds(15);

struct PdfReaders {
  // The text of every page in order; none: poppler's reading-order text.
  std::function<Result<std::vector<std::string>>(const std::filesystem::path&)> pages;
  // The whole document as Markdown, then as plain text; none: the mode files'
  // poppler readings.
  std::function<Result<std::string>(const std::filesystem::path&)> markdown;
  std::function<Result<std::string>(const std::filesystem::path&)> plain_text;
  // The text OCR reads from the page images; none: ocr_pdf.
  std::function<Result<std::string>(const std::filesystem::path&)> ocr;
  // The whole conversion's time, and the page-by-page reading's part of it.
  std::chrono::milliseconds time_limit = pdf_time_limit;
  std::chrono::milliseconds pages_limit = pdf_pages_limit;
};

// {"kind": "pdf", "pages", "paged": true, "truncated"} or, from the whole
// document or OCR, {"kind": "pdf", "pages": [text], "paged": false}; "this PDF
// could not be read as text", "this PDF has no readable text (it may be scanned
// images)" (OCR found none either), "this PDF holds only images and OCR could
// not read them: {}", and "document took too long to convert" when the text
// readings failed and one of them was stopped by the time budget.
Result<nlohmann::json> convert_pdf(const std::filesystem::path& path,
                                   const PdfReaders& readers = {});

}  // namespace meeting_pi::documents
