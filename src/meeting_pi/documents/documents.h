// Documents the Meeting Pi worker asks the host to read: a path is first
// checked against the folders the caller allows (allowed), then the file is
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

#include "core/result.h"

namespace meeting_pi::documents {

// The largest file each kind accepts, in bytes.
inline constexpr std::uint64_t pdf_limit = 50ULL << 20;
inline constexpr std::uint64_t image_limit = 20ULL << 20;
inline constexpr std::uint64_t document_limit = 64ULL << 20;
inline constexpr std::uint64_t spreadsheet_limit = 25ULL << 20;
// The most bytes of PDF or Markdown text a result carries.
inline constexpr std::size_t text_budget = 3'000'000;

// The canonical path of `path` (links followed, "." and ".." resolved) when it
// lies inside one of `roots`, compared whole component by component; else
// "document not found" or "document is outside the project folder and the
// meeting files".
Result<std::filesystem::path> allowed(const std::string& path,
                                      const std::vector<std::filesystem::path>& roots);

// The conversion of `path` by `kind` ("pdf", "image", "document",
// "spreadsheet"); "document not readable", "unsupported document kind", "too
// large to read ({} MB; the limit for this kind is {} MB)" or the converter's
// own failure text.
Result<nlohmann::json> convert(const std::filesystem::path& path, std::string_view kind);

// `text` cut to at most 3,000,000 bytes at a character boundary.
std::string clip(std::string text);

}  // namespace meeting_pi::documents
