// The forms in which mode files and connected folders reach the interface:
// ModeFileDto (a row without its path), ModeDirectoryDto (a folder with its
// sync time, its exclusions and its files) and DirectoryFileDto, and the content
// reply of a stored file. Keys in camelCase, in the order written here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "mode_files/storage/records.h"

namespace mode_files::commands {

struct ModeFileDto {
  std::string id;
  std::string mode_id;
  std::string filename;
  std::string mime;
  std::int64_t size_bytes = 0;
  std::int64_t char_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;

  static ModeFileDto from(storage::ModeFile row);
};
constexpr auto json_record(core::json::Tag<ModeFileDto>) {
  using core::json::field;
  return core::json::record<ModeFileDto>(
      "ModeFileDto", field<&ModeFileDto::id>("id"), field<&ModeFileDto::mode_id>("modeId"),
      field<&ModeFileDto::filename>("filename"), field<&ModeFileDto::mime>("mime"),
      field<&ModeFileDto::size_bytes>("sizeBytes"), field<&ModeFileDto::char_count>("charCount"),
      field<&ModeFileDto::status>("status"), field<&ModeFileDto::error_message>("errorMessage"),
      field<&ModeFileDto::created_at>("createdAt"));
}

struct ExcludedFilesDto {
  std::string reason;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> limit;
};
constexpr auto json_record(core::json::Tag<ExcludedFilesDto>) {
  using core::json::field;
  return core::json::record<ExcludedFilesDto>(
      "ExcludedFiles", field<&ExcludedFilesDto::reason>("reason"),
      field<&ExcludedFilesDto::count>("count"), field<&ExcludedFilesDto::limit>("limit"));
}

struct DirectoryFileDto {
  std::string id;
  std::string relative_path;
  std::string filename;
  std::string extension;
  std::int64_t size_bytes = 0;
};
constexpr auto json_record(core::json::Tag<DirectoryFileDto>) {
  using core::json::field;
  return core::json::record<DirectoryFileDto>(
      "DirectoryFileDto", field<&DirectoryFileDto::id>("id"),
      field<&DirectoryFileDto::relative_path>("relativePath"),
      field<&DirectoryFileDto::filename>("filename"),
      field<&DirectoryFileDto::extension>("extension"),
      field<&DirectoryFileDto::size_bytes>("sizeBytes"));
}

struct ModeDirectoryDto {
  std::string id;
  std::string mode_id;
  std::string dir_path;
  std::int64_t file_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::int64_t created_at = 0;
  std::int64_t last_synced_ms = 0;
  std::vector<ExcludedFilesDto> excluded;
  std::vector<DirectoryFileDto> files;

  // Reads the folder's sync information; a read error gives 0 and no entries.
  static ModeDirectoryDto from(storage::ModeDirectory directory,
                               const std::vector<storage::DirectoryFile>& files);
};
constexpr auto json_record(core::json::Tag<ModeDirectoryDto>) {
  using core::json::field;
  return core::json::record<ModeDirectoryDto>(
      "ModeDirectoryDto", field<&ModeDirectoryDto::id>("id"),
      field<&ModeDirectoryDto::mode_id>("modeId"), field<&ModeDirectoryDto::dir_path>("dirPath"),
      field<&ModeDirectoryDto::file_count>("fileCount"), field<&ModeDirectoryDto::status>("status"),
      field<&ModeDirectoryDto::error_message>("errorMessage"),
      field<&ModeDirectoryDto::created_at>("createdAt"),
      field<&ModeDirectoryDto::last_synced_ms>("lastSyncedMs"),
      field<&ModeDirectoryDto::excluded>("excluded"), field<&ModeDirectoryDto::files>("files"));
}

struct ModeFileContent {
  std::optional<std::string> content;
  std::string filename;
  std::string mime;
  bool is_binary = false;
};
constexpr auto json_record(core::json::Tag<ModeFileContent>) {
  using core::json::field;
  return core::json::record<ModeFileContent>(
      "ModeFileContent", field<&ModeFileContent::content>("content"),
      field<&ModeFileContent::filename>("filename"), field<&ModeFileContent::mime>("mime"),
      field<&ModeFileContent::is_binary>("isBinary"));
}

}  // namespace mode_files::commands
