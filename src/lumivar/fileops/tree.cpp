#include "lumivar/fileops/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "lumivar/files/os_error.h"

namespace lumivar::fileops::platform {
namespace {

// An errno value on failure.
using SysStatus = std::expected<void, int>;

std::unexpected<int> last_error() { return std::unexpected(errno); }

// The permission bits a copy keeps (not set-user-id, set-group-id or sticky,
// as a plain copy does not carry them either).
constexpr mode_t permission_bits = 0777;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names in a folder, in the order the system lists them.
std::expected<std::vector<std::string>, int> list_names(DIR* dir) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return names;
    }
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
}

SysStatus write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

SysStatus copy_by_reads(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    if (SysStatus written = write_all(out, buffer, static_cast<std::size_t>(n)); !written) {
      return written;
    }
  }
}

// The content of `in` into `out`: in the kernel where the file systems allow
// it, else through a buffer.
SysStatus copy_content(int in, int out) {
  bool copied_any = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) {
      // Some files report no size but have content (/proc and the like): an
      // empty first answer is checked by reading.
      if (copied_any) return {};
      return copy_by_reads(in, out);
    }
    if (errno == EINTR) continue;
    if (!copied_any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                        errno == EOPNOTSUPP || errno == EPERM || errno == EBADF)) {
      return copy_by_reads(in, out);
    }
    return last_error();
  }
}

SysStatus copy_regular_file(const std::filesystem::path& source,
                            const std::filesystem::path& target) {
  // Non-blocking: a file swapped for a named pipe since it was looked at must
  // not hold the copy.
  core::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.is_open()) return last_error();
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return std::unexpected(EOPNOTSUPP);
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
  core::UniqueFd out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!out.is_open()) return last_error();
  if (SysStatus copied = copy_content(in.get(), out.get()); !copied) return copied;
  if (::fchmod(out.get(), info.st_mode & permission_bits) != 0) return last_error();
  if (::close(out.release()) != 0) return last_error();
  return {};
}

SysStatus copy_link(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::size_t size_hint) {
  std::string text(size_hint + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
    if (n < 0) return last_error();
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);  // the link grew since it was looked at
  }
  if (::symlink(text.c_str(), target.c_str()) != 0) return last_error();
  return {};
}

SysStatus copy_any(const std::filesystem::path& source, const std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return last_error();
  if (S_ISLNK(info.st_mode)) {
    return copy_link(source, target, static_cast<std::size_t>(info.st_size));
  }
  if (S_ISDIR(info.st_mode)) {
    if (::mkdir(target.c_str(), 0777) != 0) return last_error();
    DirPtr dir(::opendir(source.c_str()));
    if (!dir) return last_error();
    auto names = list_names(dir.get());
    if (!names) return std::unexpected(names.error());
    dir.reset();
    for (const std::string& name : *names) {
      if (SysStatus copied = copy_any(source / name, target / name); !copied) return copied;
    }
    return {};
  }
  if (S_ISFIFO(info.st_mode)) {
    if (::mkfifo(target.c_str(), info.st_mode & permission_bits) != 0) return last_error();
    return {};
  }
  if (S_ISREG(info.st_mode)) return copy_regular_file(source, target);
  // Sockets and device files: their "content" is not a file's.
  return std::unexpected(EOPNOTSUPP);
}

// Removes `name` in the folder open as `parent`, never following a link.
SysStatus remove_at(int parent, const char* name) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name, 0) != 0) return last_error();
    return {};
  }
  // O_NOFOLLOW: a folder swapped for a link since the look above fails here.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  DirPtr dir(::fdopendir(fd));
  if (!dir) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(code);
  }
  // Listed whole before removing, so removals do not disturb the listing.
  auto names = list_names(dir.get());
  if (!names) return std::unexpected(names.error());
  for (const std::string& entry : *names) {
    if (SysStatus removed = remove_at(::dirfd(dir.get()), entry.c_str()); !removed) {
      return removed;
    }
  }
  dir.reset();
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return last_error();
  return {};
}

Status to_status(const SysStatus& status) {
  if (status.has_value()) return {};
  return error(files::os_error_text(status.error()));
}

}  // namespace

Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target) {
  return to_status(copy_any(source, target));
}

Status remove_tree(const std::filesystem::path& item) {
  const std::filesystem::path parent = item.parent_path();
  const std::filesystem::path name = item.filename();
  if (parent.empty() || name.empty()) return error(files::os_error_text(EINVAL));
  const core::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return error(files::os_error_text(errno));
  return to_status(remove_at(folder.get(), name.c_str()));
}

}  // namespace lumivar::fileops::platform
