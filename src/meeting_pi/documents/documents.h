// Documents the Meeting Pi worker asks the host to read: the file is opened
// once and checked against the folders the caller allows (allowed), then
// turned into one JSON object a language model can read (convert): a PDF into
// its text page by page, an office document into Markdown, a workbook into
// sheets of numbered rows of cell texts, an image into a size-limited JPEG in
// Base64. Every failure is a short text meant to be shown to the model as is.
//
// Blocking file and CPU work: call from a worker thread. Image conversions take
// one process-wide lock, so at most one image is decoded at a time; the other
// kinds run in parallel.
#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/opened_file.h"
#include "core/result.h"

namespace meeting_pi::documents {

// The largest file each kind accepts, in bytes.
inline constexpr std::uint64_t pdf_limit = 50ULL << 20;
inline constexpr std::uint64_t image_limit = 20ULL << 20;
inline constexpr std::uint64_t document_limit = 64ULL << 20;
inline constexpr std::uint64_t spreadsheet_limit = 25ULL << 20;
// The most bytes of PDF or Markdown text a result carries.
inline constexpr std::size_t text_budget = 3'000'000;
// A conversion that did not finish in its time: the document request's wait
// passed, or a converter stopped its own reading at its budget.
inline constexpr std::string_view too_long_error = "document took too long to convert";

// A requested document, opened once. The check is made on the opened file, not
// on the path asked for, and the converters read that very file through
// `file.reading_path()` (core/opened_file.h): a link or a swap between the
// check and the reading cannot bring in a file from outside the roots.
struct OpenedDocument {
  core::OpenedFile file;
  // Where the file was when it was checked: absolute, links resolved.
  std::filesystem::path path;
};

// The document at `path` when the opened file lies inside one of `roots`,
// compared whole component by component (links are followed by the open and
// judged by where they lead). A relative path is taken inside the roots, in
// their order, never against the working folder. "document not found" (also
// for an empty path) or "document is outside the project folder and the
// meeting files".
Result<OpenedDocument> allowed(const std::string& path,
                               const std::vector<std::filesystem::path>& roots);

// The conversion of the opened document by `kind` ("pdf", "image", "document",
// "spreadsheet"); "document not readable" (also for a named pipe, a socket or
// a device), "unsupported document kind", "too large to read ({} MB; the limit
// for this kind is {} MB)" or the converter's own failure text.
Result<nlohmann::json> convert(OpenedDocument& document, std::string_view kind);
// The same for the file at `path`, opened here without any check of where it
// lies.
Result<nlohmann::json> convert(const std::filesystem::path& path, std::string_view kind);

// `text` cut to at most 3,000,000 bytes at a character boundary.
std::string clip(std::string text);

}  // namespace meeting_pi::documents
