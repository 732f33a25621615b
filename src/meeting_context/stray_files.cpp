/*
 * Walks the journal folder through list_folder and removes entries by name relative to the open
 * directory. Both clean-ups first settle an entry's type, then decide whether it stays. One spares
 * open journals and recent files and sums what it keeps; the other removes regular files and links
 * alike. An entry that vanishes during the walk is not an error. A callback records its failure in
 * an outcome variable, which is read after the listing.
 */
#include "meeting_context/stray_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "meeting_context/folder_listing.h"
#include "meeting_context/journal.h"

namespace meeting_context {

namespace fs = std::filesystem;

namespace {

// Describes a link itself, not its target. The name must end in a null byte, and on failure errno
// is left for the callers to read.
bool status_of(int dir, std::string_view name, struct stat* st) {
  return ::fstatat(dir, name.data(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry's type: the listing's, or lstat's when the listing does not say
// (`*stated` then tells that `st` holds the entry's status). DT_UNKNOWN back
// when neither can tell.
unsigned char type_of(int dir, std::string_view name, unsigned char listed, struct stat* st,
                      bool* stated) {
  *stated = false;
  if (listed != DT_UNKNOWN) return listed;
  if (!status_of(dir, name, st)) return DT_UNKNOWN;
  *stated = true;
  if (S_ISREG(st->st_mode)) return DT_REG;
  if (S_ISLNK(st->st_mode)) return DT_LNK;
  if (S_ISDIR(st->st_mode)) return DT_DIR;
  // Must differ from DT_UNKNOWN, which callers take as a failed look-up and answer by reading
  // errno. Sockets, pipes and the like are thus left in place.
  return DT_UNKNOWN + 100;  // some other kind of entry
}

bool remove_entry(int dir, std::string_view name) {
  return ::unlinkat(dir, name.data(), 0) == 0 || errno == ENOENT;
}

std::uint64_t add_saturating(std::uint64_t total, std::uint64_t size) {
  return total > std::numeric_limits<std::uint64_t>::max() - size
             ? std::numeric_limits<std::uint64_t>::max()
             : total + size;
}

}  // namespace

Result<std::uint64_t> clear_stray_files(const fs::path& folder, std::span<const OpenFile> open,
                                        core::clock::WallTime now) {
  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  std::uint64_t kept = 0;
  Status outcome;
  const auto by_name = [](const OpenFile& file, std::string_view name) { return file.name < name; };
  const bool listed = list_folder(
      folder, [&](int dir, std::string_view name, unsigned char type, std::uint64_t inode) {
        struct stat st {};
        bool stated = false;
        type = type_of(dir, name, type, &st, &stated);
        if (type == DT_UNKNOWN) {
          if (errno == ENOENT) return true;  // gone meanwhile
          outcome = error("could not inspect meeting context");
          return false;
        }
        // Comes before the search in the open files, so a link is removed even if it bears an open
        // journal's name.
        if (type == DT_LNK) {
          if (remove_entry(dir, name)) return true;
          outcome = error("could not remove meeting context");
          return false;
        }
        if (type != DT_REG) return true;
        const auto found = std::lower_bound(open.begin(), open.end(), name, by_name);
        if (found != open.end() && found->name == name) {
          if (!stated) {
            // If the name now leads to another file, the inodes differ and the size is taken from
            // the file under that name.
            stated = found->inode != 0 && found->inode == inode ? ::fstat(found->fd, &st) == 0
                                                                : status_of(dir, name, &st);
          }
          if (stated) kept = add_saturating(kept, static_cast<std::uint64_t>(st.st_size));
          return true;
        }
        if (!stated) stated = status_of(dir, name, &st);
        if (!stated && errno == ENOENT) return true;  // gone meanwhile
        // A file whose time cannot be read goes.
        if (stated && now_s - std::chrono::seconds{st.st_mtim.tv_sec} <= stray_file_age) {
          kept = add_saturating(kept, static_cast<std::uint64_t>(st.st_size));
          return true;
        }
        if (remove_entry(dir, name)) return true;
        outcome = error("could not remove meeting context");
        return false;
      });
  if (!listed) return error("could not inspect meeting context");
  if (!outcome.has_value()) return error(outcome.error());
  return kept;
}

// Takes neither open files nor a clock, so the file of an open session goes too, whatever its age.
Status delete_all_files(const fs::path& folder) {
  Status outcome;
  const bool listed =
      list_folder(folder, [&](int dir, std::string_view name, unsigned char type, std::uint64_t) {
        struct stat st {};
        bool stated = false;
        type = type_of(dir, name, type, &st, &stated);
        if (type == DT_UNKNOWN) {
          if (errno == ENOENT) return true;
          outcome = error("could not inspect meeting context");
          return false;
        }
        if (type != DT_REG && type != DT_LNK) return true;
        if (remove_entry(dir, name)) return true;
        outcome = error("could not remove meeting context");
        return false;
      });
  if (!listed) return error("could not inspect meeting context");
  return outcome;
}

}  // namespace meeting_context
