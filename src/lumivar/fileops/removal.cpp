/*
 * Decides which folders must not be deleted and deletes the rest, to the Trash or for good.
 * is_mount_root and holds_home only answer questions; delete_items doesn't ask them, so its caller
 * must do so first, as delete_paths does.
 */
#include "lumivar/fileops/removal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "core/opened_path.h"
#include "core/paths.h"
#include "lumivar/fileops/trash.h"
#include "lumivar/fileops/tree.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops::platform {

std::optional<std::filesystem::path> home_folder(const core::env::Env& env) {
  return core::paths::home_dir(env);
}

bool is_mount_root(const std::filesystem::path& item) {
  struct statx info {};
  if (::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0) return false;
  if (S_ISLNK(info.stx_mode)) return false;
  // The mask tells whether the mark is supported at all; only then does a clear bit mean "not a
  // mount root".
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  // Without the kernel's mark: another device than the folder above.
  struct stat self {};
  struct stat parent {};
  // For "/" the folder above is "/" again, so this comparison gives false; delete_paths tests for
  // the root separately.
  return ::lstat(item.c_str(), &self) == 0 && ::stat(item.parent_path().c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

bool holds_home(const std::filesystem::path& item, const std::filesystem::path& home) {
  struct stat self {};
  struct stat home_info {};
  if (::lstat(item.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  // Device and inode recognise the home folder under another spelling of its path. The path test
  // below covers folders above it, such as "/home" for "/home/user".
  if (::stat(home.c_str(), &home_info) == 0 && self.st_dev == home_info.st_dev &&
      self.st_ino == home_info.st_ino) {
    return true;
  }
  std::error_code ec;
  const std::filesystem::path canonical_home = std::filesystem::canonical(home, ec);
  return !ec && core::opened_path::inside(canonical_home.native(), item.native());
}

std::optional<std::filesystem::path> home_trash(const core::env::Env& env) {
  if (!core::paths::home_dir(env).has_value()) return std::nullopt;
  const std::optional<std::filesystem::path> data = core::paths::data_home(env);
  if (!data.has_value()) return std::nullopt;
  return *data / "Trash";
}

Status delete_items(const std::vector<std::filesystem::path>& items, bool permanent,
                    const std::optional<std::filesystem::path>& trash,
                    const core::clock::Clock& clock) {
  // Checked ahead of the loop, so a permanent deletion is refused too, before any item is touched.
  if (!trash.has_value()) return error("No home folder.");
  for (const std::filesystem::path& item : items) {
    Status done;
    if (permanent) {
      done = remove_tree(item);
    } else if (auto moved = move_to_trash(item, *trash, clock.wall_now()); !moved) {
      done = error(std::move(moved).error());
    }
    if (!done)
      return error(fmt::format("Can't delete '{}': {}", files::display(item), done.error()));
  }
  return {};
}

}  // namespace lumivar::fileops::platform
