/*
 * Reads a descriptor's path from /proc and compares paths by their components. inside() works on
 * text alone and does not resolve "..", so it suits paths already resolved, such as those from
 * current_path().
 */
#include "core/opened_path.h"

#include <fmt/format.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace core::opened_path {

Result<std::filesystem::path> current_path(int fd) {
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink cuts a long target short without an error, so a completely filled buffer is reported
  // as a name too long.
  const int code = n < 0 ? errno : ENAMETOOLONG;
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
    return error(fmt::format("{} (os error {})", std::strerror(code), code));
  }
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

std::vector<std::string_view> parts(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  if (path.starts_with('/')) {
    out.push_back(path.substr(0, 1));
    at = 1;
  }
  bool first = true;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    // "./a" gives "." and "a", while "/./a" gives "/" and "a".
    if (!part.empty() && (part != "." || (first && out.empty()))) out.push_back(part);
    first = false;
    at = end + 1;
  }
  return out;
}

bool inside(std::string_view path, std::string_view root) {
  // Comparing parts keeps /a/bc out of /a/b, which a plain prefix test would let in.
  const std::vector<std::string_view> r = parts(root);
  const std::vector<std::string_view> p = parts(path);
  return p.size() >= r.size() && std::equal(r.begin(), r.end(), p.begin());
}

}  // namespace core::opened_path
