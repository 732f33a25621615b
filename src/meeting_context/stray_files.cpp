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

enum class Verdict { keep, remove };

// Visits the folder's entries with their lstat result (or none when it failed).
Status visit(const fs::path& folder,
             const std::function<Verdict(const fs::path& path, const struct stat* st)>& judge) {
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
    struct stat st {};
    const bool stated = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!stated && errno == ENOENT) continue;
    if (!stated && entry->d_type == DT_UNKNOWN) {
      outcome = error("could not inspect meeting context");
      break;
    }
    const fs::path path = folder / entry->d_name;
    if (judge(path, stated ? &st : nullptr) == Verdict::remove) {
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

Status clear_stray_files(const fs::path& folder, const std::set<fs::path>& open,
                         core::clock::WallTime now) {
  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return visit(folder, [&](const fs::path& path, const struct stat* st) {
    if (st == nullptr) return Verdict::remove;  // its time cannot be read
    if (S_ISLNK(st->st_mode)) return Verdict::remove;
    if (!S_ISREG(st->st_mode)) return Verdict::keep;
    if (open.contains(path)) return Verdict::keep;
    const std::chrono::seconds modified{st->st_mtim.tv_sec};
    return now_s - modified > stray_file_age ? Verdict::remove : Verdict::keep;
  });
}

Status delete_all_files(const fs::path& folder) {
  return visit(folder, [](const fs::path&, const struct stat* st) {
    if (st == nullptr) return Verdict::keep;
    return S_ISREG(st->st_mode) || S_ISLNK(st->st_mode) ? Verdict::remove : Verdict::keep;
  });
}

}  // namespace meeting_context
