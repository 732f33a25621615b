#include "mode_files/commands/dtos.h"

#include <utility>

#include "mode_files/storage/directory_rows.h"

namespace mode_files::commands {

ModeFileDto ModeFileDto::from(storage::ModeFile row) {
  return ModeFileDto{.id = std::move(row.id),
                     .mode_id = std::move(row.mode_id),
                     .filename = std::move(row.filename),
                     .mime = std::move(row.mime),
                     .size_bytes = row.size_bytes,
                     .char_count = row.char_count,
                     .status = std::move(row.status),
                     .error_message = std::move(row.error_message),
                     .created_at = row.created_at};
}

ModeDirectoryDto ModeDirectoryDto::from(storage::ModeDirectory directory,
                                        const std::vector<storage::DirectoryFile>& files) {
  ModeDirectoryDto dto{.id = std::move(directory.id),
                       .mode_id = std::move(directory.mode_id),
                       .dir_path = std::move(directory.dir_path),
                       .file_count = directory.file_count,
                       .status = std::move(directory.status),
                       .error_message = std::move(directory.error_message),
                       .created_at = directory.created_at,
                       .last_synced_ms = 0,
                       .excluded = {},
                       .files = {}};
  if (auto info = storage::get_directory_sync_info(dto.id); info.has_value()) {
    dto.last_synced_ms = info->first;
    for (storage::ExcludedFiles& e : info->second) {
      dto.excluded.push_back({.reason = std::move(e.reason), .count = e.count, .limit = e.limit});
    }
  }
  dto.files.reserve(files.size());
  for (const storage::DirectoryFile& f : files) {
    dto.files.push_back({.id = f.id,
                         .relative_path = f.relative_path,
                         .filename = f.filename,
                         .extension = f.extension,
                         .size_bytes = f.size_bytes});
  }
  return dto;
}

}  // namespace mode_files::commands
