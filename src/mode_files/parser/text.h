// The text reader: a file's bytes as UTF-8 text. A UTF-8 byte-order mark means
// UTF-8 (ill-formed sequences become U+FFFD); a UTF-16 mark means UTF-16 of that
// byte order (a final odd byte is dropped, unpaired surrogates become U+FFFD);
// valid UTF-8 is taken as it is, zero bytes included; anything else with a zero
// byte is binary and refused; the rest is Windows-1252 (its five unassigned bytes
// become the C1 controls of the same number). Pure except parse_text's read.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

inline constexpr std::string_view binary_file_error =
    "This file is not a text file (it contains binary data).";

// The bytes decoded as above.
Result<std::string> decode_text(std::string_view bytes);
// The whole file, decoded; "read text file: {}" when it cannot be read.
Result<std::string> parse_text(const std::filesystem::path& path);

}  // namespace mode_files::parser
