/*
 * Creates the agent work folder and holds callers back while the start-up clean-up is pending.
 * begin_startup_cleanup() raises a shared flag, work_dir() waits on it, and the armed
 * StartupCleanup's destructor lowers it and wakes the waiters.
 */
#include "lumivar/term/work_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/env.h"
#include "core/file_modes.h"
#include "core/paths.h"

namespace lumivar::term {
namespace fs = std::filesystem;

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable done;
  bool pending = false;  // guarded by mutex
};

Gate& gate() {
  static Gate g;
  return g;
}

}  // namespace

Result<fs::path> ensure_dir(const fs::path& path) {
  fs::path built;
  // An absolute path yields "/" first, then each name, so parents are made before children;
  // existing ones give EEXIST and are passed over.
  for (const fs::path& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), core::private_dir_mode) != 0 && errno != EEXIST) {
      return error("create " + path.string() + ": " + std::strerror(errno));
    }
  }
  // EEXIST also arises when a plain file has the name, so the final path is checked to be a
  // folder.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return error("create " + path.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return error("create " + path.string() + ": " + std::strerror(EEXIST));
  }
  return path;
}

Result<fs::path> work_dir_unchecked() {
  const std::optional<fs::path> home = core::paths::home_dir(core::env::system_env());
  if (!home) return error("no home folder");
  return ensure_dir(*home / ".brisvale" / "lumivar");
}

Result<fs::path> work_dir() {
  {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.done.wait(lock, [&] { return !g.pending; });
  }
  return work_dir_unchecked();
}

void begin_startup_cleanup() {
  Gate& g = gate();
  std::lock_guard lock(g.mutex);
  g.pending = true;
}

StartupCleanup::~StartupCleanup() {
  // A moved-from object is disarmed, so only the last owner opens the gate.
  if (!armed_) return;
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.pending = false;
  }
  g.done.notify_all();
}

}  // namespace lumivar::term
