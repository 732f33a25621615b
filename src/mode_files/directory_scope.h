// Which files of a connected folder count, and the walk that finds them.
// is_supported_ext knows the 50 extensions a connected folder indexes (in their
// fixed order, which messages list). walker() starts a lazy recursive walk of a
// folder: the root first, then every entry below it with its own type (links
// are never followed), or an error item for an entry or folder that cannot be
// read, after which the walk goes on. Entries whose name begins with "." or is
// "node_modules" are left out with everything beneath them.
//
// Threads: a walk belongs to one thread; it blocks on the file system.
#pragma once
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mode_files::directory_scope {

inline constexpr std::array<std::string_view, 50> supported_extensions = {
    "pdf",   "txt", "md",   "docx", "xlsx", "pptx", "csv",  "ts",    "tsx",    "js",
    "jsx",   "mjs", "cjs",  "rs",   "py",   "go",   "rb",   "kt",    "swift",  "c",
    "h",     "cpp", "hpp",  "cc",   "cxx",  "hh",   "java", "scala", "svelte", "vue",
    "astro", "css", "scss", "less", "json", "yaml", "yml",  "toml",  "sql",    "sh",
    "bash",  "zsh", "lua",  "php",  "dart", "zig",  "ex",   "exs",   "groovy", "gradle"};

// `ext` lower-cased, without its dot.
bool is_supported_ext(std::string_view ext);

// One item of a walk: an entry (its path and type as seen without following a
// link) or the text of an entry or folder that could not be read.
struct WalkItem {
  std::filesystem::path path;
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::optional<std::string> error;
};

class Walk {
 public:
  virtual ~Walk() = default;
  // The next item; none once the walk is through.
  virtual std::optional<WalkItem> next() = 0;
};

// Building the walk does not fail; an unreadable root is its first error item.
std::unique_ptr<Walk> walker(const std::filesystem::path& root);

}  // namespace mode_files::directory_scope
