#include "meeting_context/stray_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

#include "meeting_context/journal.h"

namespace meeting_context {

namespace fs = std::filesystem;

namespace {

enum class Verdict { keep, remove, gone, unreadable };

// Reads an entry's status (lstat) on demand: the entry's type from the listing
// spares the call for most entries.
using StatusOf = std::function<bool(struct stat* st)>;

// The entry's type: the listing's, or lstat's when the listing does not say.
// DT_UNKNOWN back when neither can tell.
unsigned char type_of(unsigned char listed, const StatusOf& status, struct stat* st, bool* stated) {
  *stated = false;
  if (listed != DT_UNKNOWN) return listed;
  if (!status(st)) return DT_UNKNOWN;
  *stated = true;
  if (S_ISREG(st->st_mode)) return DT_REG;
  if (S_ISLNK(st->st_mode)) return DT_LNK;
  if (S_ISDIR(st->st_mode)) return DT_DIR;
  return DT_UNKNOWN + 100;  // some other kind of entry
}

// Visits the folder's entries by name and listed type.
Status visit(const fs::path& folder,
             const std::function<Verdict(std::string_view name, unsigned char type,
                                         const StatusOf& status)>& judge) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return error("could not inspect meeting context");
  Status outcome;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) outcome = error("could not inspect meeting context");
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto status = [&](struct stat* st) -> bool {
      return ::fstatat(::dirfd(dir), entry->d_name, st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const Verdict verdict = judge(name, entry->d_type, status);
    if (verdict == Verdict::unreadable) {
      outcome = error("could not inspect meeting context");
      break;
    }
    if (verdict == Verdict::remove) {
      if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT) {
        outcome = error("could not remove meeting context");
        break;
      }
    }
  }
  ::closedir(dir);
  return outcome;
}

}  // namespace

Status clear_stray_files(const fs::path& folder, const std::set<std::string, std::less<>>& open,
                         core::clock::WallTime now) {
  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return visit(folder, [&](std::string_view name, unsigned char listed, const StatusOf& status) {
    struct stat st {};
    bool stated = false;
    const unsigned char type = type_of(listed, status, &st, &stated);
    if (type == DT_UNKNOWN) return errno == ENOENT ? Verdict::gone : Verdict::unreadable;
    if (type == DT_LNK) return Verdict::remove;
    if (type != DT_REG || open.contains(name)) return Verdict::keep;
    if (!stated && !status(&st)) {
      return errno == ENOENT ? Verdict::gone : Verdict::remove;  // its time cannot be read
    }
    const std::chrono::seconds modified{st.st_mtim.tv_sec};
    return now_s - modified > stray_file_age ? Verdict::remove : Verdict::keep;
  });
}

Status delete_all_files(const fs::path& folder) {
  return visit(folder, [](std::string_view, unsigned char listed, const StatusOf& status) {
    struct stat st {};
    bool stated = false;
    const unsigned char type = type_of(listed, status, &st, &stated);
    if (type == DT_UNKNOWN) return errno == ENOENT ? Verdict::gone : Verdict::unreadable;
    return type == DT_REG || type == DT_LNK ? Verdict::remove : Verdict::keep;
  });
}

}  // namespace meeting_context
