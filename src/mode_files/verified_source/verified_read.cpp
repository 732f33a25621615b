#include "mode_files/verified_source/verified_read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"
#include "core/utf8.h"

namespace mode_files::verified_source {
namespace {

constexpr std::string_view kEscapes = "source escapes connected directory";
constexpr std::string_view kChanged = "source changed after approval";
constexpr std::string_view kTooLarge = "source exceeds read limit";
constexpr std::string_view kNotText = "source is not UTF-8 text";

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The named parts of a path: "/" for the root, then each component; repeated
// separators and "." parts after the first make no difference.
std::vector<std::string_view> parts_of(std::string_view path) {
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
    if (!part.empty() && (part != "." || (first && out.empty()))) out.push_back(part);
    first = false;
    at = end + 1;
  }
  return out;
}

bool starts_with_parts(std::string_view root, std::string_view path) {
  const auto r = parts_of(root);
  const auto p = parts_of(path);
  if (p.size() < r.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return false;
  }
  return true;
}

}  // namespace

Status verify_opened_path(int fd, const std::filesystem::path& expected) {
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 0) return error(os_error_text(errno));
  if (static_cast<std::size_t>(n) >= sizeof buffer) return error(os_error_text(ENAMETOOLONG));
  const std::string_view actual(buffer, static_cast<std::size_t>(n));
  if (parts_of(actual) != parts_of(expected.native())) return error(std::string(kChanged));
  return {};
}

Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes) {
  return read_text(root, path, max_bytes, ReadPauses{});
}

Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes, const ReadPauses& pauses) {
  if (!starts_with_parts(root.native(), path.native())) return error(std::string(kEscapes));
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return error(os_error_text(errno));
  BV_TRY(verify_opened_path(fd.get(), path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return error(os_error_text(errno));
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return error(std::string(kTooLarge));
  }
  if (pauses.after_size_check) pauses.after_size_check();

  const bool bounded = max_bytes != std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t cap = bounded ? max_bytes + 1 : max_bytes;
  std::string content;
  char chunk[64 * 1024];
  while (content.size() < cap) {
    const std::uint64_t room = cap - content.size();
    const std::size_t want = room < sizeof chunk ? static_cast<std::size_t>(room) : sizeof chunk;
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
  }
  if (pauses.after_read) pauses.after_read();

  BV_TRY(verify_opened_path(fd.get(), path));
  if (bounded && content.size() > max_bytes) return error(std::string(kTooLarge));
  if (!core::utf8::is_valid(content)) return error(std::string(kNotText));
  return content;
}

}  // namespace mode_files::verified_source
