#include "meeting_detector/detail/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace meeting_detector::detail {
namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

// Reads at most 256 bytes of `name` under the open folder `dir`, without the
// trailing line break or NULs.
std::string read_small_file_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// The last part of the program path the link `name` under `dir` points at.
std::string executable_name_at(int dir, const char* name) {
  char target[4096];
  const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
  if (n <= 0) return {};
  std::string_view path(target, static_cast<std::size_t>(n));
  if (path.ends_with(deleted_suffix)) path.remove_suffix(deleted_suffix.size());
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<int> pid_of(std::string_view name) {
  int pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string executable_name(const std::filesystem::path& proc_root, int pid) {
  const std::string link = std::to_string(pid) + "/exe";
  const int dir = ::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  std::string name = executable_name_at(dir, link.c_str());
  ::close(dir);
  return name;
}

// Paths relative to the open /proc folder and fixed buffers: a round reads two
// entries of every running program, so no path objects are built per program.
std::vector<linux_probe::ProcessNames> scan_processes(const std::filesystem::path& proc_root) {
  std::vector<linux_probe::ProcessNames> found;
  DIR* dir = ::opendir(proc_root.c_str());
  if (dir == nullptr) return found;
  const int root = ::dirfd(dir);
  char entry_path[64];
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<int> pid = pid_of(entry->d_name);
    if (!pid.has_value()) continue;
    std::snprintf(entry_path, sizeof entry_path, "%d/exe", *pid);
    std::string executable = executable_name_at(root, entry_path);
    std::snprintf(entry_path, sizeof entry_path, "%d/comm", *pid);
    std::string command = read_small_file_at(root, entry_path);
    if (executable.empty() && command.empty()) continue;
    found.push_back({*pid, std::move(executable), std::move(command)});
  }
  ::closedir(dir);
  std::ranges::sort(found, {}, &linux_probe::ProcessNames::pid);
  return found;
}

}  // namespace meeting_detector::detail
