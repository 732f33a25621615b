// PDF files as text for the Meeting Pi worker: poppler's text page by page,
// each page trimmed, within a budget of 3,000,000 bytes over the pages; when
// that extraction fails, the mode files' second reading of the whole document
// (Markdown, else plain text). Blocking; any thread.
#pragma once
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"

namespace meeting_pi::documents {

struct PdfReaders {
  // The text of every page in order; none: poppler's reading-order text.
  std::function<Result<std::vector<std::string>>(const std::filesystem::path&)> pages;
  // The whole document as Markdown, then as plain text; none: the mode files'
  // poppler readings.
  std::function<Result<std::string>(const std::filesystem::path&)> markdown;
  std::function<Result<std::string>(const std::filesystem::path&)> plain_text;
};

// {"kind": "pdf", "pages", "paged": true, "truncated"} or, from the whole
// document, {"kind": "pdf", "pages": [text], "paged": false}; "this PDF could
// not be read as text", "this PDF has no readable text (it may be scanned
// images)".
Result<nlohmann::json> convert_pdf(const std::filesystem::path& path,
                                   const PdfReaders& readers = {});

// poppler's text of each page in reading order.
Result<std::vector<std::string>> poppler_pages(const std::filesystem::path& path);

}  // namespace meeting_pi::documents
