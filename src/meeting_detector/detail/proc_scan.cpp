#include "meeting_detector/detail/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace meeting_detector::detail {
namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

std::string read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

std::optional<int> pid_of(std::string_view name) {
  int pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string executable_name(const std::filesystem::path& proc_root, int pid) {
  const std::string link = (proc_root / std::to_string(pid) / "exe").string();
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0) return {};
  std::string path(target, static_cast<std::size_t>(n));
  if (path.ends_with(deleted_suffix)) path.resize(path.size() - deleted_suffix.size());
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<linux_probe::ProcessNames> scan_processes(const std::filesystem::path& proc_root) {
  std::vector<linux_probe::ProcessNames> found;
  DIR* dir = ::opendir(proc_root.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<int> pid = pid_of(entry->d_name);
    if (!pid.has_value()) continue;
    linux_probe::ProcessNames names{*pid, executable_name(proc_root, *pid),
                                    read_small_file((proc_root / entry->d_name / "comm").string())};
    if (names.executable.empty() && names.command.empty()) continue;
    found.push_back(std::move(names));
  }
  ::closedir(dir);
  std::ranges::sort(found, {}, &linux_probe::ProcessNames::pid);
  return found;
}

}  // namespace meeting_detector::detail
