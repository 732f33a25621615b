// PDF files as text for the Meeting Pi worker: poppler's text page by page,
// each page trimmed, within a budget of 3,000,000 bytes over the pages; when
// that extraction fails, the mode files' second reading of the whole document
// (Markdown, else plain text). A PDF whose pages hold no text at all (a scan)
// is read by the OCR that uploads end in (the mode files' ocr_pdf: pdftoppm and
// Tesseract, English), under a limit that leaves the answer inside the
// worker's 20 s wait, and comes back as one text. Blocking; any thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"

namespace meeting_pi::documents {

// The OCR of a scanned PDF stops here, so that the answer (and its log line)
// still reach the worker within its 20 s wait for a document.
inline constexpr std::chrono::milliseconds pdf_ocr_limit = std::chrono::seconds(15);

struct PdfReaders {
  // The text of every page in order; none: poppler's reading-order text.
  std::function<Result<std::vector<std::string>>(const std::filesystem::path&)> pages;
  // The whole document as Markdown, then as plain text; none: the mode files'
  // poppler readings.
  std::function<Result<std::string>(const std::filesystem::path&)> markdown;
  std::function<Result<std::string>(const std::filesystem::path&)> plain_text;
  // The text OCR reads from the page images; none: ocr_pdf under pdf_ocr_limit.
  std::function<Result<std::string>(const std::filesystem::path&)> ocr;
};

// {"kind": "pdf", "pages", "paged": true, "truncated"} or, from the whole
// document or OCR, {"kind": "pdf", "pages": [text], "paged": false}; "this PDF
// could not be read as text", "this PDF has no readable text (it may be scanned
// images)" (OCR found none either), "this PDF holds only images and OCR could
// not read them: {}".
Result<nlohmann::json> convert_pdf(const std::filesystem::path& path,
                                   const PdfReaders& readers = {});

// poppler's text of each page in reading order.
Result<std::vector<std::string>> poppler_pages(const std::filesystem::path& path);

}  // namespace meeting_pi::documents
