// Listing the staged and stale files and moving them, with the undo.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "staged_update/staged_update.h"

namespace staged_update {
namespace fs = std::filesystem;
namespace detail {
namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// Lists `folder` (reached as `relative` below the base) into `list`. `inside`
// holds the folders being listed, outermost first, so a link back to one of them
// is refused instead of being followed for ever.
Status collect_below(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& list,
                     std::vector<FolderId>& inside) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return error(std::strerror(errno));
  const FolderId id{info.st_dev, info.st_ino};
  if (std::find(inside.begin(), inside.end(), id) != inside.end()) {
    return error(std::strerror(ELOOP));
  }
  inside.push_back(id);

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    const fs::path path = folder / name;
    struct stat entry {};
    if (::stat(path.c_str(), &entry) == 0) {
      if (S_ISDIR(entry.st_mode)) {
        if (Status below = collect_below(path, relative / name, list, inside); !below.has_value()) {
          return below;
        }
        continue;
      }
    } else if (errno != ENOENT && errno != ELOOP) {
      return error(std::strerror(errno));
    }
    // Files, and links that lead nowhere or to themselves: entries to move.
    list.push_back(relative / name);
  }
  if (ec) return error(ec.message());
  inside.pop_back();
  return {};
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

// Creates the folder that will hold `path`; false with `ec` set when it cannot.
bool make_parent(const fs::path& path, std::error_code& ec) {
  ec.clear();
  fs::create_directories(path.parent_path(), ec);
  return !ec;
}

}  // namespace
}  // namespace detail

Status collect_files(const fs::path& base, const fs::path& folder, std::vector<fs::path>& list) {
  std::vector<detail::FolderId> inside;
  fs::path relative = folder.lexically_relative(base);
  if (relative == ".") relative.clear();
  return detail::collect_below(folder, relative, list, inside);
}

void restore(const fs::path& install, const fs::path& backup, std::span<const fs::path> paths) {
  for (const fs::path& p : paths) {
    if (!detail::exists_here(backup / p)) continue;
    std::error_code ec;
    fs::remove(install / p, ec);
    if (!detail::make_parent(install / p, ec)) continue;
    fs::rename(backup / p, install / p, ec);
  }
}

Result<Swapped> swap(const fs::path& staged, const fs::path& install, const fs::path& backup,
                     const Move& move) {
  const auto move_over = [&move](const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    if (move) {
      move(from, to, ec);
    } else {
      fs::rename(from, to, ec);
    }
  };
  std::vector<fs::path> staged_paths;
  if (Status listed = collect_files(staged, staged, staged_paths); !listed.has_value()) {
    return error(std::move(listed).error());
  }
  std::erase(staged_paths, fs::path(marker_name));

  std::vector<fs::path> stale;
  std::error_code ec;
  if (fs::is_directory(staged / packer_folder, ec) &&
      fs::is_directory(install / packer_folder, ec)) {
    std::vector<fs::path> installed;
    if (Status listed = collect_files(install, install / packer_folder, installed);
        !listed.has_value()) {
      return error(std::move(listed).error());
    }
    std::set<fs::path> shipped(staged_paths.begin(), staged_paths.end());
    for (fs::path& p : installed) {
      if (!shipped.contains(p)) stale.push_back(std::move(p));
    }
  }

  Swapped done;
  // A staged path whose previous copy is in the backup while the new one is not
  // installed yet.
  std::optional<fs::path> half_done;
  const auto undo = [&](const std::error_code& failure) -> Result<Swapped> {
    for (auto p = done.swapped.rbegin(); p != done.swapped.rend(); ++p) {
      std::error_code ignored;
      if (detail::make_parent(staged / *p, ignored)) fs::rename(install / *p, staged / *p, ignored);
    }
    restore(install, backup, done.moved_away);
    restore(install, backup, done.swapped);
    if (half_done) restore(install, backup, std::span<const fs::path>(&*half_done, 1));
    return error("swap failed: " + failure.message());
  };

  for (const fs::path& p : stale) {
    if (!detail::make_parent(backup / p, ec)) return undo(ec);
    move_over(install / p, backup / p, ec);
    if (ec) return undo(ec);
    done.moved_away.push_back(p);
  }
  for (const fs::path& p : staged_paths) {
    if (detail::exists_here(install / p)) {
      if (!detail::make_parent(backup / p, ec)) return undo(ec);
      move_over(install / p, backup / p, ec);
      if (ec) return undo(ec);
      half_done = p;
    }
    if (!detail::make_parent(install / p, ec)) return undo(ec);
    move_over(staged / p, install / p, ec);
    if (ec) return undo(ec);
    done.swapped.push_back(p);
    half_done.reset();
  }
  return done;
}

}  // namespace staged_update
