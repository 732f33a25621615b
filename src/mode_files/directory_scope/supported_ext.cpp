/*
 * Decides from the path's text alone whether its type is supported. One function cuts the
 * extension out, another looks it up in a fixed table, and the last chains them.
 */
#include "mode_files/directory_scope/supported_ext.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/utf8.h"
#include "mode_files/directory_scope/detail/path_components.h"

namespace mode_files::directory_scope {
namespace {

// Entries must be lower case and at most six bytes long, because the lookup lowers its input and
// refuses anything longer.
constexpr std::array<std::string_view, 50> kSupported = {
    "pdf",   "txt", "md",   "docx", "xlsx", "pptx", "csv",  "ts",    "tsx",    "js",
    "jsx",   "mjs", "cjs",  "rs",   "py",   "go",   "rb",   "kt",    "swift",  "c",
    "h",     "cpp", "hpp",  "cc",   "cxx",  "hh",   "java", "scala", "svelte", "vue",
    "astro", "css", "scss", "less", "json", "yaml", "yml",  "toml",  "sql",    "sh",
    "bash",  "zsh", "lua",  "php",  "dart", "zig",  "ex",   "exs",   "groovy", "gradle"};

}  // namespace

std::optional<std::string_view> extension_of(const std::filesystem::path& path) {
  const auto name = detail::file_name_of(path.native());
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in its dot, such as "notes.", gives an empty extension rather than none; the
  // lookup refuses it.
  return name->substr(dot + 1);
}

bool is_supported_extension(std::string_view extension) {
  if (extension.empty() || extension.size() > 6) return false;
  std::string lower(extension);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    // Changes ASCII letters only, whatever the locale: "PDF" becomes "pdf", and other bytes stay
    // as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::ranges::find(kSupported, lower) != kSupported.end();
}

bool is_supported_ext(const std::filesystem::path& path) {
  const auto extension = extension_of(path);
  return extension && core::utf8::is_valid(*extension) && is_supported_extension(*extension);
}

}  // namespace mode_files::directory_scope
