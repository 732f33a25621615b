/*
 * Creates a folder with its missing parents, then checks that the path really is a folder.
 */
#include "lumivar/context/detail/make_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file_modes.h"

namespace lumivar::context::detail {

Result<std::filesystem::path> make_dir(const std::filesystem::path& dir) {
  const auto failed = [&dir](int code) {
    return error("create " + dir.string() + ": " + std::strerror(code));
  };
  if (auto made = core::atomic_file::create_missing_dirs(dir, core::private_dir_mode);
      !made.has_value()) {
    return failed(made.error().code);
  }
  struct stat info {};
  // stat follows links, so a link to a folder is accepted. Anything else at that path is reported
  // as EEXIST, "File exists".
  if (::stat(dir.c_str(), &info) != 0) return failed(errno);
  if (!S_ISDIR(info.st_mode)) return failed(EEXIST);
  return dir;
}

}  // namespace lumivar::context::detail
