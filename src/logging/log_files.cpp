#include "logging/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "core/paths.h"

namespace logging {
namespace {

std::unexpected<std::string> system_error(int err) { return error(std::strerror(err)); }

// Narrows the permission bits of an open or named object to `mode` when it grants
// more; failures are ignored (the object may belong to someone else).
void narrow_mode(const struct stat& st, mode_t mode, int fd, const char* path) {
  if ((st.st_mode & 07777 & ~mode) == 0) return;
  if (fd >= 0)
    (void)::fchmod(fd, mode);
  else if (path != nullptr)
    (void)::chmod(path, mode);
}

}  // namespace

std::optional<std::filesystem::path> log_folder(const core::env::Env& env) {
  auto data = core::paths::data_home(env);
  if (!data) return std::nullopt;
  return *data / "Brisvale" / "logs";
}

Status create_private_folder(const std::filesystem::path& folder) {
  if (auto made = core::atomic_file::create_missing_dirs(folder); !made.has_value())
    return system_error(made.error().code);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return system_error(errno);
  // mkdir answered EEXIST for something that is not a folder.
  if (!S_ISDIR(st.st_mode)) return system_error(EEXIST);
  narrow_mode(st, core::private_dir_mode, -1, folder.c_str());
  return {};
}

Result<core::UniqueFd> open_private_append(const std::filesystem::path& file) {
  core::UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, core::private_file_mode));
  if (!fd.is_open()) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) narrow_mode(st, core::private_file_mode, fd.get(), nullptr);
  return fd;
}

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace logging
