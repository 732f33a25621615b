/*
 * Reads a whole file through one descriptor and checks the descriptor, not just the name, against
 * the approved path. Path containment is tested first, then identity, type and size, and identity
 * again once the bytes are in. Size and text encoding are judged last on the bytes really read, so
 * content is returned only after every check has passed.
 */
#include "mode_files/verified_source/verified_read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/opened_path.h"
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

}  // namespace

Status verify_opened_path(int fd, const std::filesystem::path& expected) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path actual, core::opened_path::current_path(fd));
  if (core::opened_path::parts(actual.native()) != core::opened_path::parts(expected.native())) {
    return error(std::string(kChanged));
  }
  return {};
}

Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes) {
  return read_text(root, path, max_bytes, ReadPauses{});
}

Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes, const ReadPauses& pauses) {
  // Tested on the path text before the open, so a path outside the root is refused without
  // touching the file.
  if (!core::opened_path::inside(path.native(), root.native())) {
    return error(std::string(kEscapes));
  }
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return error(os_error_text(errno));
  BV_TRY(verify_opened_path(fd.get(), path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return error(os_error_text(errno));
  // A directory, pipe or device gets the same text as an oversized file.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return error(std::string(kTooLarge));
  }
  if (pauses.after_size_check) pauses.after_size_check();

  const bool bounded = max_bytes != std::numeric_limits<std::uint64_t>::max();
  // One byte beyond the limit is enough to show an overrun. With max_bytes 10 the cap is 11: a
  // file that grew to 20 after fstat yields 11 bytes, and 11 > 10 is refused below. For the
  // unbounded value, adding 1 would wrap to 0 and the loop would read nothing.
  const std::uint64_t cap = bounded ? max_bytes + 1 : max_bytes;
  std::string content;
  char chunk[64 * 1024];
  while (content.size() < cap) {
    const std::uint64_t room = cap - content.size();
    const std::size_t want = room < sizeof chunk ? static_cast<std::size_t>(room) : sizeof chunk;
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything; the same request is made
      // again.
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
