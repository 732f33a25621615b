/*
 * Turns a folder path into a checked descriptor, opens a file relative to it, and writes bytes to
 * the result. The folder's type, owner and mode are read with fstat from the descriptor itself, so
 * they describe the folder that will be used, whatever the path names later.
 */
#include "diag/detail/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/atomic_file.h"
#include "core/file_modes.h"

namespace diag::detail {
namespace {

std::unexpected<std::string> system_error(int err) { return error(std::strerror(err)); }

// Why `folder`, which could not be opened as a folder without following links,
// was refused; none when the failure was something else.
FolderProblem problem_of_unopenable(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat reports a link itself, not its target. If it fails too, the caller falls back to the
  // error of the original open.
  if (::lstat(folder.c_str(), &st) != 0) return FolderProblem::none;
  if (S_ISLNK(st.st_mode)) return FolderProblem::symbolic_link;
  if (!S_ISDIR(st.st_mode)) return FolderProblem::not_a_folder;
  return FolderProblem::none;
}

}  // namespace

std::string_view problem_text(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::none:
      return "";
    case FolderProblem::symbolic_link:
      return "is a symbolic link";
    case FolderProblem::not_a_folder:
      return "is not a folder";
    case FolderProblem::foreign_owner:
      return "is owned by another user";
    case FolderProblem::open_to_others:
      return "is open to other users";
  }
  return "";
}

Result<OpenedFolder> open_private_folder(const std::filesystem::path& folder) {
  if (auto made = core::atomic_file::create_missing_dirs(folder); !made.has_value())
    return system_error(made.error().code);
  OpenedFolder out;
  out.fd = core::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.fd.is_open()) {
    // Saved at once, because the lstat in problem_of_unopenable can overwrite errno.
    const int err = errno;
    out.problem = problem_of_unopenable(folder);
    if (out.problem != FolderProblem::none) return out;
    return system_error(err);
  }
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) return system_error(errno);
  // The first problem found wins. 077 selects the group and other bits: mode 0750 leaves 050 and
  // is refused, 0700 leaves 0.
  if (!S_ISDIR(st.st_mode))
    out.problem = FolderProblem::not_a_folder;
  else if (st.st_uid != ::geteuid())
    out.problem = FolderProblem::foreign_owner;
  else if ((st.st_mode & 077) != 0)
    out.problem = FolderProblem::open_to_others;
  if (out.problem != FolderProblem::none) out.fd.reset();
  return out;
}

Result<core::UniqueFd> open_record_file(int folder_fd, std::string_view name) {
  // openat needs a terminated string, which a string_view does not promise.
  const std::string file_name(name);
  // O_NONBLOCK: a FIFO in the folder must not hang the caller in open().
  core::UniqueFd fd(::openat(folder_fd, file_name.c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                             core::private_file_mode));
  if (!fd.is_open()) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (!S_ISREG(st.st_mode)) return error("record file is not a regular file");
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted before a byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // Zero progress would repeat forever, and write sets no errno for it, hence the fixed EIO.
    if (n == 0) return system_error(EIO);
    // Drops what was written: if 60 of 100 bytes went out, the next pass sends the remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace diag::detail
