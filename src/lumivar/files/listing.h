// A folder's listing for the file browser (FsListing, the answer of fs_list):
// at most 5000 items, folders first, then by lower-cased name, stable; hidden
// items are listed like any other. JSON keys: path, parent, entries, icons,
// truncated, in that order.
//
// Errors are the interface's texts: resolve()'s (lumivar/files/path.h), then
// "'{}' is not a folder" and "Can't open '{}': {}" (the display of the resolved
// folder; the system's error text). Items that can't be read are skipped.
//
// Threads: any; list_dir() reads the disk and blocks (the command runs it on
// the blocking pool). Nothing is shared between calls but the type cache.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "lumivar/files/entry.h"

namespace lumivar::files {

struct FsListing {
  std::string path;                   // the resolved folder
  std::optional<std::string> parent;  // none for "/"
  std::vector<FsEntry> entries;
  Icons icons;
  bool truncated = false;  // another item followed the last one kept
};

constexpr auto json_record(core::json::Tag<FsListing>) {
  using core::json::field;
  return core::json::record<FsListing>(
      "FsListing", field<&FsListing::path>("path"), field<&FsListing::parent>("parent"),
      field<&FsListing::entries>("entries"), field<&FsListing::icons>("icons"),
      field<&FsListing::truncated>("truncated"));
}

// Items a listing keeps at most.
inline constexpr std::size_t listing_cap = 5000;

Result<FsListing> list_dir(std::string_view input);

// The listing order, in place: folders before everything else, each group by
// the full lower-case form of its name compared byte by byte; equal keys keep
// their order.
void sort_entries(std::vector<FsEntry>& entries);

}  // namespace lumivar::files
