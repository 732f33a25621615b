// One item of the file browser as the interface receives it (FsEntry), built
// from a path and the metadata the caller already read, and the icon map that
// travels beside a list of entries. Listing, search and file operations all
// make their entries here. JSON: FsEntry's keys are exactly name, path, isDir,
// sizeBytes, modifiedMs, typeName, iconKey, hidden, in that order; an Icons map
// is a JSON object (always {} on this system).
//
// Threads: any; entry_for() only computes (and uses the process-wide type
// cache of lumivar/files/icons.h).
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace lumivar::files {

struct FsEntry {
  std::string name;     // the final name (the whole path's text when it has none)
  std::string path;     // display() of the path
  bool is_dir = false;  // the item itself; a link is not followed
  std::optional<std::uint64_t> size_bytes;  // none for folders
  std::optional<std::int64_t> modified_ms;  // none without a time or before 1970
  std::string type_name;                    // "File folder", "PDF File", "File"
  std::string icon_key;                     // "dir:", "ext:pdf", "ext:"
  bool hidden = false;                      // the name begins with "."
  friend bool operator==(const FsEntry&, const FsEntry&) = default;
};

constexpr auto json_record(core::json::Tag<FsEntry>) {
  using core::json::field;
  return core::json::record<FsEntry>(
      "FsEntry", field<&FsEntry::name>("name"), field<&FsEntry::path>("path"),
      field<&FsEntry::is_dir>("isDir"), field<&FsEntry::size_bytes>("sizeBytes"),
      field<&FsEntry::modified_ms>("modifiedMs"), field<&FsEntry::type_name>("typeName"),
      field<&FsEntry::icon_key>("iconKey"), field<&FsEntry::hidden>("hidden"));
}

// Icon key to an image source the interface can show.
using Icons = std::map<std::string, std::string>;

// The entry for `path`, whose metadata (lstat: a link is not followed) the
// caller read; when the item's type carries an icon image and `icons` has none
// for its key yet, the image is added under the key.
FsEntry entry_for(const std::filesystem::path& path, const struct stat& metadata, Icons& icons);

// Milliseconds since the Unix epoch of a file time, truncated; none before the
// epoch (or beyond what 64 bits hold).
std::optional<std::int64_t> epoch_ms(const struct timespec& time);

}  // namespace lumivar::files
