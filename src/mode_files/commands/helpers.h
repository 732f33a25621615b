// Small operations the mode-file commands share with the rest of mode files and
// with the connected-folder subsystem: the time in Unix milliseconds, a path's
// extension, the MIME type of an extension, the mode-files folder and a mode's
// folder in it, the copy of a source into a mode's folder, and the sanitiser of
// note names.
//
// A mode's folder name is injective: the mode id with every character outside
// ASCII letters, digits and '-' made '_', then '-' and the first 8 hex digits
// of the id's SHA-256, so "sales/eu" and "sales_eu" never share a folder.
//
// Threads: any; the folder and copy operations block on the file system.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"

namespace mode_files::commands {

// The 50 extensions a connected folder indexes, in the order messages list them
// (directory_scope::is_supported_extension decides).
inline constexpr std::array<std::string_view, 50> connected_folder_extensions = {
    "pdf",   "txt", "md",   "docx", "xlsx", "pptx", "csv",  "ts",    "tsx",    "js",
    "jsx",   "mjs", "cjs",  "rs",   "py",   "go",   "rb",   "kt",    "swift",  "c",
    "h",     "cpp", "hpp",  "cc",   "cxx",  "hh",   "java", "scala", "svelte", "vue",
    "astro", "css", "scss", "less", "json", "yaml", "yml",  "toml",  "sql",    "sh",
    "bash",  "zsh", "lua",  "php",  "dart", "zig",  "ex",   "exs",   "groovy", "gradle"};

// Whole seconds × 1000 plus the sub-second milliseconds; 0 before 1970.
std::int64_t now_unix_ms();

// The lower-cased extension of the last component ("" for a name ending in a
// dot); none for a name without one (".env" included) or one not valid UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path);

std::string_view mime_for_ext(std::string_view extension);

// "mode_files" in the application local data folder; nothing is created.
// Error: "resolve app_local_data_dir: {}".
Result<std::filesystem::path> mode_files_root(const app_handle::AppHandle& app);

// The mode's folder name (see the top of this file).
std::string mode_folder_name(std::string_view mode_id);

// The mode's folder, created (0700) with its missing parents. Errors: "resolve
// app_local_data_dir: {}", "create mode dir {:?}: {}".
Result<std::filesystem::path> mode_dir(const app_handle::AppHandle& app, std::string_view mode_id);

struct Copied {
  std::filesystem::path path;
  std::int64_t bytes = 0;
};

// Why a copy stopped at its byte limit; the caller words the refusal.
inline constexpr std::string_view copy_limit_reached = "copy limit reached";

// Copies a regular file (links followed) byte for byte into `mode_folder` as
// "{file_id}.{extension}" (0600, replacing a file of that name), stopping and
// removing the copy once more than `max_bytes` arrived (error
// copy_limit_reached). Errors otherwise: "copy {:?} → {:?}: {}".
Result<Copied> copy_into_mode_dir(const std::filesystem::path& source,
                                  const std::filesystem::path& mode_folder,
                                  std::string_view file_id, std::string_view extension,
                                  std::int64_t max_bytes);

// Keeps only A–Z, a–z, 0–9, '-', '.' and '_', then drops leading dots; may be
// empty.
std::string sanitize_filename(std::string_view name);

// A new random (version 4) UUID, lower-case and hyphenated.
std::string new_id();

}  // namespace mode_files::commands
