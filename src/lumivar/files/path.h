// The file browser's paths: how text from the interface (typed, pasted or
// stored) becomes an absolute path, then an existing canonical path, and how a
// path becomes text for the interface and for messages. Listing, preview,
// media, file operations, search, watch and the agent tabs' starting folder all
// read their path arguments through resolve() or resolve_item(), and show paths
// only through display().
//
// Paths are the system's byte paths. The texts of absolute() keep the input's
// bytes (an expanded variable or home folder may bring bytes that are not
// UTF-8); display() is the one place bytes become UTF-8 text.
//
// Errors are the texts the interface shows, unchanged:
//   "path is required", "'{}' is not a folder or file", "'{}' is not a full path"
//   "Can't find '{}': {}"   (the cleaned text, the system's error text)
//
// Threads: any. absolute() and display() only compute (absolute reads the
// environment); resolve() and resolve_item() ask the file system and may block,
// so commands call them on the blocking pool.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "lumivar/files/os_error.h"

namespace lumivar::files {

// An absolute path made from text, and the cleaned text later messages quote.
struct AbsolutePath {
  std::filesystem::path path;
  std::string text;
};

// Turns user text into an absolute path without touching the disk: trims
// Unicode white space, then double quotes, from both ends; expands %NAME%
// environment variables; expands a leading "~" (alone or before "/" or "\") to
// the home folder; refuses empty text, device namespaces (\\.\ and
// \\?\globalroot, any case) and anything not starting with "/". Relative text is
// never completed against a folder.
Result<AbsolutePath> absolute(std::string_view input);
// The same with `env` as the environment (variables and the home folder).
Result<AbsolutePath> absolute(std::string_view input, const core::env::Env& env);

// absolute(), then the canonical path (every link, "." and ".." resolved); the
// item must exist.
Result<std::filesystem::path> resolve(std::string_view input);
Result<std::filesystem::path> resolve(std::string_view input, const core::env::Env& env);

// Like resolve(), but a link in the last component is not followed: the folder
// above is made canonical and the item's own name joined to it, and the item
// itself (a dangling link included) must exist. The root folder, or a path
// ending in "..", is simply made canonical.
Result<std::filesystem::path> resolve_item(std::string_view input);
Result<std::filesystem::path> resolve_item(std::string_view input, const core::env::Env& env);

// The path's bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

// The last component of a path, ignoring trailing "/" and "." components; none
// for the root folder and for a path ending in "..". Bytes, not text.
std::optional<std::string> file_name(const std::filesystem::path& path);

// The extension of a file name: the bytes after its last ".". None when the
// name has no "." or only a leading one (".bashrc"), and for ".."; empty for a
// name ending in "." ("notes.").
std::optional<std::string> extension(std::string_view name);

// extension() of file_name(), as UTF-8 (ill-formed sequences replaced) and
// ASCII-lowercased; empty when there is none.
std::string lower_extension(const std::filesystem::path& path);

}  // namespace lumivar::files
