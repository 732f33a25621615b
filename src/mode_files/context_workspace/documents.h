// The sources files of a mode context workspace: "sources.md" (the mode's
// source snapshot and attached documents as one text) and "sources.compact.txt"
// (its compact form). Each is written to a ".tmp" sibling, made 0600 and moved
// into place by a rename, so a reader sees the old or the new text, never a
// part. Blocking file work: call from a worker.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "mode_files/context_workspace/location.h"

namespace mode_files::context_workspace {

inline constexpr const char* kSourcesFile = "sources.md";
inline constexpr const char* kCompactFile = "sources.compact.txt";
inline constexpr const char* kWriteFailed = "could not write mode context document";
inline constexpr const char* kSecureDocumentFailed = "could not secure mode context document";
inline constexpr const char* kPublishFailed = "could not publish mode context document";
inline constexpr const char* kRemoveSourcesFailed = "could not remove mode context document";

// The reply of a preparation.
struct ModeContextWorkspace {
  std::string directory;      // the folder (bytes that are not UTF-8 replaced)
  std::string document_path;  // full path of sources.md (same conversion)
  std::string revision;       // lower-case hex SHA-256 of the sources document
  std::uint64_t document_chars = 0;
  std::uint64_t bytes_written = 0;
};

constexpr auto json_record(core::json::Tag<ModeContextWorkspace>) {
  using core::json::field;
  return core::json::record<ModeContextWorkspace>(
      "ModeContextWorkspace", {}, field<&ModeContextWorkspace::directory>("directory"),
      field<&ModeContextWorkspace::document_path>("documentPath"),
      field<&ModeContextWorkspace::revision>("revision"),
      field<&ModeContextWorkspace::document_chars>("documentChars"),
      field<&ModeContextWorkspace::bytes_written>("bytesWritten"));
}

// Trims both texts of white space, drops the empty ones and joins the rest with
// one empty line ("\n\n") between them.
std::string join_texts(std::string_view first, std::string_view second);

struct WrittenDocument {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
};

// Writes `text` to <folder>/<name>.tmp, sets it to 0600 and renames it to
// <folder>/<name>. A temporary file left by a failed step stays.
Result<WrittenDocument> write_document(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view text);

// Writes sources.md, then sources.compact.txt when there is a compact document,
// or deletes a stale one (ignoring failures) when there is none.
Result<ModeContextWorkspace> write_workspace(const std::filesystem::path& folder,
                                             std::string_view document,
                                             const std::optional<std::string>& compact);

// Deletes sources.md and then sources.compact.txt from the mode's folder; a
// missing file is no error.
Status remove_sources(const Host& host, std::string_view mode_id);

}  // namespace mode_files::context_workspace
