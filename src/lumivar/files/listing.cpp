/*
 * Reads one folder into an FsListing: the input is resolved and checked, each item's metadata
 * becomes an entry through entry_for(), and the kept entries are sorted. The cap applies during
 * the read, before the sort, so a truncated listing holds the items the directory returned first,
 * not the first by name.
 */
#include "lumivar/files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/text_case.h"
#include "logging/logging.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/path.h"

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

// Closing the stream also closes the descriptor that dirfd() lends to fstatat().
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace

// Lower-cases each name once instead of at every comparison; the entries are moved out and back,
// not copied.
void sort_entries(std::vector<FsEntry>& entries) {
  struct Keyed {
    bool is_dir;
    std::string key;
    FsEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (FsEntry& entry : entries) {
    // core::text::to_lower is the system's one full lower-case mapping.
    std::string key = core::text::to_lower(entry.name);
    keyed.push_back(Keyed{entry.is_dir, std::move(key), std::move(entry)});
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;  // std::string compares bytes as unsigned char
  });
  entries.clear();
  for (Keyed& k : keyed) entries.push_back(std::move(k.entry));
}

Result<FsListing> list_dir(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path folder, resolve(input));
  const std::string shown = display(folder);
  struct stat target {};
  if (::stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
    return error("'" + shown + "' is not a folder");
  }
  DirPtr dir(::opendir(folder.c_str()));
  if (dir == nullptr) return error("Can't open '" + shown + "': " + os_error_text(errno));

  FsListing listing;
  for (;;) {
    // readdir() returns null both at the end and on an error; only a cleared errno tells them
    // apart.
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      // A read error ends the walk like the folder's end: what was read is kept.
      if (errno != 0) {
        logging::write("{} a folder's listing stopped early: {}", detail::log_tag,
                       os_error_text(errno));
      }
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // Tested when a further item is in hand, so a folder of exactly 5000 items is not marked
    // truncated.
    if (listing.entries.size() >= listing_cap) {
      listing.truncated = true;
      break;
    }
    const fs::path path = folder / std::string(name);
    struct stat metadata {};
    // An item removed since readdir() named it fails here and is left out.
    if (::fstatat(::dirfd(dir.get()), item->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) continue;
    listing.entries.push_back(entry_for(path, metadata, listing.icons));
  }
  sort_entries(listing.entries);
  listing.path = shown;
  if (folder != folder.root_path()) listing.parent = display(folder.parent_path());
  return listing;
}

}  // namespace lumivar::files
