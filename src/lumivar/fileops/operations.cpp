/*
 * Carries out the browser's commands on single items and on selections, turning interface text
 * into paths before anything is touched. Folders pass through existing_dir and items through
 * files::resolve_item, and the first error ends the command. Creating and renaming finish here
 * with system calls that refuse a taken name, since a check made beforehand can be out of date.
 * Deleting and transferring only check the selection here, then hand the whole list on.
 */
#include "lumivar/fileops/operations.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text_case.h"
#include "lumivar/fileops/detail/rename.h"
#include "lumivar/fileops/names.h"
#include "lumivar/fileops/removal.h"
#include "lumivar/fileops/transfer.h"
#include "lumivar/files/os_error.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops {
namespace {

// True for "/", which has nothing after its root part.
bool is_root(const std::filesystem::path& item) { return !item.has_relative_path(); }

// Whether the two stat records are of the same item (the same file system and
// inode): on a case-sensitive file system "Notes.txt" and "notes.txt" may be
// two items, and only a rename of the same one may go onto its other spelling.
bool same_item(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<std::filesystem::path> existing_dir(std::string_view text) {
  BV_ASSIGN_OR_RETURN(std::filesystem::path path, files::resolve(text));
  std::error_code ignored;
  // With an error code the test doesn't throw; a path that is missing or can't be examined gives
  // false and the same message as a file.
  if (!std::filesystem::is_directory(path, ignored)) {
    return error(fmt::format("'{}' is not a folder", files::display(path)));
  }
  return path;
}

Result<std::string> create_item(std::string_view dir, bool folder) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path parent, existing_dir(dir));
  const std::filesystem::path path = folder ? unique_name(parent, "New folder", "")
                                            : unique_name(parent, "New Text Document", ".txt");
  int code = 0;
  if (folder) {
    // errno is saved at once, because the calls that build the message may change it.
    if (::mkdir(path.c_str(), 0777) != 0) code = errno;
  } else {
    // O_EXCL makes the open fail if the name was taken after the search, so an existing file is
    // never opened in its place. O_CLOEXEC keeps the descriptor out of programs another thread may
    // start.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      code = errno;
    } else {
      ::close(fd);
    }
  }
  if (code != 0) {
    return error(
        fmt::format("Can't create '{}': {}", files::display(path), files::os_error_text(code)));
  }
  return files::display(path);
}

Result<std::string> rename_item(std::string_view path, std::string_view name) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path source, files::resolve_item(path));
  BV_ASSIGN_OR_RETURN(const std::string cleaned, valid_name(name));
  // Must come before the target is built: the parent of "/" is "/" itself, so the target would be
  // a name inside the root.
  if (is_root(source)) return error("A drive can't be renamed here.");
  const std::filesystem::path target = source.parent_path() / cleaned;
  const std::string taken =
      fmt::format("There is already an item named '{}' in this folder.", cleaned);
  struct stat source_info {};
  struct stat target_info {};
  int code = 0;
  // lstat sees a dangling link as an item too, so its name counts as taken.
  if (::lstat(target.c_str(), &target_info) == 0) {
    // Only a change of letter case of this very item may go onto an existing
    // name (a second hard link of it under another name is still taken).
    if (::lstat(source.c_str(), &source_info) != 0 || !same_item(source_info, target_info) ||
        !core::text::equal_ignoring_ascii_case(source.native(), target.native())) {
      return error(taken);
    }
    // The target name exists here, so rename_no_replace would answer EEXIST. On a file system that
    // ignores case, "Notes.txt" to "notes.txt" comes this way: both spellings lead to one inode.
    code = detail::rename_plain(source, target);
  } else {
    // Nothing was found at the name a moment ago, but another program may create it before the
    // rename. The refusing rename closes that gap, and EEXIST gets the same text as a name found
    // taken above.
    code = detail::rename_no_replace(source, target);
    if (code == EEXIST) return error(taken);
  }
  if (code != 0) {
    return error(
        fmt::format("Can't rename '{}': {}", files::display(source), files::os_error_text(code)));
  }
  return files::display(target);
}

Result<std::vector<std::filesystem::path>> resolve_items(const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> items;
  items.reserve(paths.size());
  for (const std::string& text : paths) {
    BV_ASSIGN_OR_RETURN(std::filesystem::path item, files::resolve_item(text));
    items.push_back(std::move(item));
  }
  return items;
}

Status delete_paths(const std::vector<std::string>& paths, bool permanent,
                    const std::optional<std::filesystem::path>& trash,
                    const core::clock::Clock& clock,
                    const std::optional<std::filesystem::path>& home) {
  if (paths.empty()) return error("Nothing is selected.");
  BV_ASSIGN_OR_RETURN(const std::vector<std::filesystem::path> items, resolve_items(paths));
  // Every item is checked before the first is deleted, so one refused item leaves the whole
  // selection in place. Without `home` the home test is skipped.
  for (const std::filesystem::path& item : items) {
    if (is_root(item) || platform::is_mount_root(item)) return error("A drive can't be deleted.");
    if (home && platform::holds_home(item, *home)) {
      return error("The home folder can't be deleted.");
    }
  }
  return platform::delete_items(items, permanent, trash, clock);
}

Status transfer_paths(const std::vector<std::string>& paths, std::string_view dest, bool copy) {
  // The destination is resolved first, so a bad folder is reported even when nothing is selected.
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, existing_dir(dest));
  if (paths.empty()) return error("Nothing is selected.");
  BV_ASSIGN_OR_RETURN(const std::vector<std::filesystem::path> items, resolve_items(paths));
  // The last argument is true for a move, hence the negation.
  return transfer(items, folder, !copy);
}

}  // namespace lumivar::fileops
