/*
 * Checks every item against the destination before the first change, then handles the items one
 * after another, so a refusal leaves all of them untouched. Copying and moving share the choice of
 * a free name and the wrapping of a cause with the item's path. Nothing is rolled back: items
 * finished before a failure stay where they were put.
 */
#include "lumivar/fileops/transfer.h"

#include <fmt/format.h>

#include <cerrno>

#include "lumivar/fileops/detail/path_order.h"
#include "lumivar/fileops/detail/rename.h"
#include "lumivar/fileops/names.h"
#include "lumivar/fileops/tree.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops {
namespace {

// Renames tried when another program takes the chosen free name first.
constexpr int max_rename_tries = 64;

Status copy_failed(const std::filesystem::path& item, const std::string& cause) {
  return error(fmt::format("Can't copy '{}': {}", files::display(item), cause));
}

Status copy_one(const std::filesystem::path& item, const std::filesystem::path& dest) {
  if (Status copied = platform::copy_tree(item, platform::free_target(dest, item)); !copied) {
    return copy_failed(item, copied.error());
  }
  return {};
}

Status move_one(const std::filesystem::path& item, const std::filesystem::path& dest) {
  std::filesystem::path target;
  // Starts as EEXIST so the loop runs at least once; any other outcome, success or failure, ends
  // it.
  int code = EEXIST;
  for (int tries = 0; tries < max_rename_tries && code == EEXIST; ++tries) {
    target = platform::free_target(dest, item);
    code = detail::rename_no_replace(item, target);
  }
  if (code == 0) return {};
  // Reached after any rename failure, including a last try that still gave EEXIST; copy_tree
  // refuses an existing target, so even then nothing is overwritten.
  if (Status copied = platform::copy_tree(item, target); !copied) {
    return copy_failed(item, copied.error());
  }
  // Removal waits for a complete copy, so a copy that fails halfway leaves the source whole.
  if (Status removed = platform::remove_tree(item); !removed) {
    return error(
        fmt::format("Copied, but can't remove '{}': {}", files::display(item), removed.error()));
  }
  return {};
}

}  // namespace

Status transfer(const std::vector<std::filesystem::path>& items, const std::filesystem::path& dest,
                bool move) {
  for (const std::filesystem::path& item : items) {
    // An item that can't be examined counts as no folder here; its error surfaces when it is
    // copied or moved.
    std::error_code ignored;
    if (std::filesystem::is_directory(item, ignored) && detail::is_at_or_below(dest, item)) {
      return error(fmt::format("The destination folder is inside '{}'.", files::display(item)));
    }
  }
  for (const std::filesystem::path& item : items) {
    if (move && item.parent_path() == dest) continue;  // already where it should go
    if (Status done = move ? move_one(item, dest) : copy_one(item, dest); !done) return done;
  }
  return {};
}

}  // namespace lumivar::fileops
