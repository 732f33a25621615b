/*
 * Supplies the journal's groundwork: the system calls behind FileOps, the private cache folder,
 * file names, the folder's total size and the owner scope. The scope is a hash of the user id and
 * opens the key from journal_key(), whose own hash names the file, so the same meeting and journal
 * ids lead to different files for different users. The only state kept between calls is the
 * per-thread memo in owner_scope_of().
 */
#include "meeting_context/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "core/crypto.h"
#include "core/file_modes.h"
#include "core/paths.h"
#include "meeting_context/folder_listing.h"

namespace meeting_context {

namespace fs = std::filesystem;

FileOps system_file_ops() {
  FileOps ops;
  ops.write_all = [](int fd, std::string_view bytes) {
    // A short write goes round again: if 4 of 10 bytes are taken, the next call gets the remaining
    // 6. On false, part of the bytes may already be in the file, which is why append_events() cuts
    // it back to the old length.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // No progress counts as failure; otherwise the loop could spin forever.
      if (n == 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  ops.truncate = [](int fd, std::uint64_t length) {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  };
  ops.chmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode) == 0; };
  return ops;
}

Result<fs::path> journal_directory(const App& app) {
  // Holding the shared_ptr keeps this host alive while its environment is read, even if another
  // one is registered meanwhile.
  const auto host = app.host();
  const auto cache = core::paths::app_cache_dir(*host->env);
  if (!cache.has_value()) return error("could not locate app cache directory");
  const fs::path folder = *cache / "meeting-context";
  // One mkdir when the folder exists (every journal operation calls this); the
  // parents are made only when it is missing.
  if (::mkdir(folder.c_str(), core::private_dir_mode) != 0 && errno != EEXIST) {
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) return error("could not create meeting context directory");
  }
  // Done on each call, because the umask can narrow mkdir's mode, create_directories() takes no
  // mode, and a folder that already existed may have other permissions.
  if (::chmod(folder.c_str(), core::private_dir_mode) != 0) {
    return error("could not protect meeting context directory");
  }
  return folder;
}

std::string journal_key(std::string_view owner_scope, std::string_view meeting_id,
                        std::string_view journal_id) {
  std::string key;
  // The 2 is for the colons. Without them the ids "ab", "c" and "a", "bc" would give the same key.
  key.reserve(owner_scope.size() + meeting_id.size() + journal_id.size() + 2);
  key += owner_scope;
  key += ':';
  key += meeting_id;
  key += ':';
  key += journal_id;
  return key;
}

fs::path journal_path(const fs::path& folder, std::string_view key) {
  return folder / (core::crypto::sha256_hex(key) + ".md");
}

Result<std::uint64_t> directory_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  bool unreadable = false;
  const bool listed =
      list_folder(folder, [&](int dir, std::string_view name, unsigned char type, std::uint64_t) {
        // Some file systems report DT_UNKNOWN, so those entries are left to the stat below, while
        // known non-files are skipped without one.
        if (type != DT_UNKNOWN && type != DT_REG) return true;
        struct stat st {};
        if (::fstatat(dir, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT || type == DT_REG) return true;  // gone, or its size unreadable
          unreadable = true;
          return false;
        }
        if (!S_ISREG(st.st_mode)) return true;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // Compared before adding, since a wrapped sum would look like an almost empty folder; the
        // total stops at the maximum and append_events() then refuses to write.
        total = total > std::numeric_limits<std::uint64_t>::max() - size
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + size;
        return true;
      });
  if (!listed || unreadable) return error("could not inspect meeting context");
  return total;
}

Status remove_journal_file(const fs::path& path) {
  // A file that is already gone counts as removed, so repeating the call succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return error("could not remove meeting context");
  }
  return {};
}

std::string owner_scope_of(std::string_view user_id) {
  // Every journal operation checks the signed-in user's scope, mostly twice,
  // and it is nearly always the same user: the last answer is kept per thread.
  thread_local std::string last_user;
  thread_local std::string last_scope;
  // The empty scope marks a thread's first call. Comparing users alone would match an empty
  // user_id with the initial last_user and return an empty scope.
  if (last_scope.empty() || last_user != user_id) {
    last_scope = core::crypto::sha256_hex(user_id);
    last_user = std::string(user_id);
  }
  return last_scope;
}

Result<std::string> current_user_scope(const App& app) {
  const auto host = app.host();
  BV_ASSIGN_OR_RETURN(const std::string uid, db::user_db::host::signed_in_uid(*host));
  return owner_scope_of(uid);
}

// Asks for the signed-in user afresh, so a scope taken earlier can be checked again after waiting
// for a lock.
Status verify_user_scope(const App& app, std::string_view owner_scope) {
  BV_ASSIGN_OR_RETURN(const std::string current, current_user_scope(app));
  if (current != owner_scope) return error("Unauthorized");
  return {};
}

}  // namespace meeting_context
