/*
 * Replaces files through a temporary sibling, creates folders and reads whole files, reporting
 * failures as values. write() must keep its order: set the mode, write, fsync, close, and only
 * then rename, since the rename is what makes the new bytes visible under the target name. Until
 * that step a failure unlinks the temporary file and leaves the target untouched.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.h"
#include "core/whole_file.h"

namespace core::atomic_file {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

using Fd = core::UniqueFd;

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // EINTR means a signal arrived before any byte was written, so the same range is tried again.
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(std::strerror(errno));
    }
    // write() may accept fewer bytes than asked: if 4096 of 10000 are taken, the next pass offers
    // the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  // O_NOFOLLOW makes the open fail when the temporary name is a symlink, so its target is not
  // truncated.
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return error(failure("could not create", tmp, errno));
  // An existing temporary file keeps its old mode through O_CREAT: set it.
  if (::fchmod(fd.get(), mode) != 0) {
    // Saved first because unlink() may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(failure("could not set the mode of", tmp, err));
  }
  if (auto written = write_all(fd.get(), bytes); !written.has_value()) {
    ::unlink(tmp.c_str());
    return error(fmt::format("could not write {}: {}", tmp.string(), written.error()));
  }
  if (::fsync(fd.get()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(failure("could not flush", tmp, err));
  }
  // release() gives up ownership, so the descriptor is closed once, here, where a late write error
  // can still be reported.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(failure("could not close", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(failure("could not replace", path, err));
  }
  // Make the rename itself durable.
  const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<void, CreateDirError> create_missing_dirs(const std::filesystem::path& dir,
                                                        mode_t mode) {
  std::filesystem::path partial;
  // For "/srv/data/" partial grows through "/", "/srv" and "/srv/data"; the last part is empty and
  // skipped.
  for (const auto& part : dir) {
    partial /= part;
    if (part.empty()) continue;  // a trailing separator
    // EEXIST also covers a plain file of that name, which is why ensure_dir() checks the type
    // afterwards.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
      return std::unexpected(CreateDirError{partial, errno});
  }
  return {};
}

Status ensure_dir(const std::filesystem::path& dir, mode_t mode) {
  if (auto made = create_missing_dirs(dir, mode); !made.has_value())
    return error(failure("could not create folder", made.error().folder, made.error().code));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return error(failure("could not inspect", dir, errno));
  if (!S_ISDIR(st.st_mode)) return error(failure("not a folder:", dir, ENOTDIR));
  // mkdir() applies the umask: 0775 under umask 022 yields 0755, which this chmod corrects, for
  // `dir` but not its parents.
  if ((st.st_mode & 07777) != mode && ::chmod(dir.c_str(), mode) != 0)
    return error(failure("could not set the mode of", dir, errno));
  return {};
}

Result<std::string> read(const std::filesystem::path& path) {
  std::expected<std::string, whole_file::ReadError> bytes = whole_file::read(path);
  if (!bytes.has_value()) {
    // Only the system fails an unguarded read.
    return error(failure(bytes.error().opened ? "could not read" : "could not open", path,
                         bytes.error().code));
  }
  return std::move(*bytes);
}

}  // namespace core::atomic_file
