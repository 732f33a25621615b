#include "lumivar/fileops/detail/rename.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace lumivar::fileops::detail {

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  // File systems without the flag answer EINVAL (ENOSYS on old kernels); EINVAL
  // also means a folder moved below itself, which the plain rename reports again.
  if (code != EINVAL && code != ENOSYS) return code;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return rename_plain(from, to);
}

int rename_plain(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace lumivar::fileops::detail
