// The file extensions the application reads from a connected folder or an
// upload (documents, text and source files): 50 of them, compared after ASCII
// lower-casing, without the dot. Pure functions.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace mode_files::directory_scope {

// Whether `path` has a supported extension: the text after the last dot of its
// file name, when that is UTF-8. A name that begins with its only dot
// (".gitignore") has none; "archive.tar.gz" has "gz".
bool is_supported_ext(const std::filesystem::path& path);

// Whether `extension` (no dot; any case) is supported.
bool is_supported_extension(std::string_view extension);

// The extension of the last component of `path` as the rule above reads it
// (case kept), or nothing when it has none.
std::optional<std::string_view> extension_of(const std::filesystem::path& path);

}  // namespace mode_files::directory_scope
