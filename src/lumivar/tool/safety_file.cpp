#include "lumivar/tool/safety_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "core/unique_fd.h"
#include "core/whole_file.h"

namespace lumivar::tool {

namespace {

std::string system_text(int code) { return std::system_category().message(code); }

// One writer at a time: the temporary name depends only on the target and
// this process, so concurrent writers of one target would share it.
std::mutex& writers() {
  static std::mutex mutex;
  return mutex;
}

Status write_whole(const std::filesystem::path& path, std::string_view content) {
  // The ordinary mode for new files (0666 less the file-creation mask).
  core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.is_open()) return error(system_text(errno));
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(system_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // On disk before the rename, so a crash cannot leave an empty target.
  if (::fsync(fd.get()) != 0) return error(system_text(errno));
  if (::close(fd.release()) != 0) return error(system_text(errno));
  return {};
}

}  // namespace

std::filesystem::path safety_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension(std::to_string(::getpid()) + ".tmp");
  return temp;
}

Status write_safety_file(const std::filesystem::path& path, std::string_view content) {
  std::lock_guard lock(writers());
  if (auto current = core::whole_file::read(path); current && *current == content) return {};
  const std::filesystem::path temp = safety_temp_path(path);
  std::error_code ignored;
  if (Status written = write_whole(temp, content); !written) {
    std::filesystem::remove(temp, ignored);
    return written;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    std::filesystem::remove(temp, ignored);
    return error(system_text(code));
  }
  return {};
}

}  // namespace lumivar::tool
