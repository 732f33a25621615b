// Where mode-file ingest turns a stored document into text: one replaceable
// function. Its default reads plain text and Markdown files (UTF-8, a UTF-8
// byte-order mark dropped) and refuses every other type with the converter's
// unsupported-type text; start-up points it at the full document converter.
// parser_version is stored with every status write, so that files converted
// under an older version are converted again.
//
// Threads: any thread; the conversion blocks (files, child processes), so call
// it from blocking-pool workers. set_parse_to_text() may race with calls: each
// call runs the function installed when it began.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::conversion {

inline constexpr std::int64_t parser_version = 4;

// The text of a document, or the converter's error text (those that begin
// "parser: " are the converter's own).
using ParseToText =
    std::function<Result<std::string>(const std::filesystem::path& path, std::string_view mime)>;

Result<std::string> parse_to_text(const std::filesystem::path& path, std::string_view mime);

// Replaces the converter; an empty function restores the default.
void set_parse_to_text(ParseToText fn);

}  // namespace mode_files::conversion
