// The records of the mode-file tables: one uploaded or folder document
// (ModeFile), one connected folder (ModeDirectory), one file kept from a folder
// (DirectoryFile), one count of files a stage left out (ExcludedFiles) and the
// last git state the folder watcher saw (RepositoryMonitorState). Plain values;
// times are Unix milliseconds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace mode_files::storage {

struct ModeFile {
  std::string id;
  std::string mode_id;
  std::string filename;
  std::string mime;
  std::int64_t size_bytes = 0;
  std::string local_path;
  std::int64_t char_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;
};

struct ModeDirectory {
  std::string id;
  std::string mode_id;
  std::string dir_path;
  std::int64_t file_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;
};

struct DirectoryFile {
  std::string id;
  std::string directory_id;
  std::string mode_id;
  std::string relative_path;
  std::string filename;
  std::string extension;
  std::int64_t size_bytes = 0;
  std::int64_t modified_at_ms = 0;
  std::string content_hash;
};

struct ExcludedFiles {
  std::string reason;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> limit;
  bool operator==(const ExcludedFiles&) const = default;
};

struct RepositoryMonitorState {
  std::string directory_id;
  std::optional<std::string> branch;
  std::optional<std::string> commit_hash;
  bool detached = false;
  std::int64_t last_successful_update_ms = 0;
};

}  // namespace mode_files::storage
