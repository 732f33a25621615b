// Turning one stored mode file into plain UTF-8 text that the models read: text
// and Markdown files through the text reader, CSV and office documents through
// our converter (to Markdown), PDF files through a chain of extractors ending in
// OCR. The result is normalised (control characters dropped, white space runs
// folded, at most two line feeds in a row), PDF text gets a heading pass, and a
// result over 500,000 bytes is refused, never cut. Errors are texts for the user;
// conversion texts begin "parser: " where the ingest strips it.
//
// Blocking: files, external programs (each with a time limit) and OCR. Call from
// the blocking pool, never from the main loop or an async runtime thread. No
// state between calls; calls may run on several threads at once.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

// Stored with every status write; files converted under a lower version are
// converted again. Raise it when a rule change should reach earlier files.
inline constexpr int PARSER_VERSION = 4;

// Largest accepted result, in bytes of UTF-8.
inline constexpr std::size_t max_text_bytes = 500'000;

// The MIME types handled, compared exactly.
inline constexpr std::string_view mime_text = "text/plain";
inline constexpr std::string_view mime_markdown = "text/markdown";
inline constexpr std::string_view mime_csv = "text/csv";
inline constexpr std::string_view mime_pdf = "application/pdf";
inline constexpr std::string_view mime_docx =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
inline constexpr std::string_view mime_pptx =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation";
inline constexpr std::string_view mime_xlsx =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The entry point: the file's text by its MIME type, normalised and checked.
Result<std::string> parse_to_text(const std::filesystem::path& path, std::string_view mime);

}  // namespace mode_files::parser
