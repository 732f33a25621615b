/*
 * Opens descriptors that the returned UniqueFd owns and appends bytes from a descriptor to a
 * caller's vector, with each failure handed back as a saved errno value.
 */
#include "lumivar/files/detail/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lumivar::files::detail {

std::expected<core::UniqueFd, int> open_for_reading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  return core::UniqueFd(fd);
}

std::expected<void, int> read_up_to(int fd, std::size_t count, std::vector<std::uint8_t>& out) {
  const std::size_t base = out.size();
  // Grown by the full count so read() can write in place; the exits below trim it to base + got,
  // so bytes read before an error stay in `out`.
  out.resize(base + count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, out.data() + base + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe or device opened without blocking that has nothing: its end.
      if (errno == EAGAIN) break;
      const int code = errno;
      out.resize(base + got);
      return std::unexpected(code);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(base + got);
  return {};
}

}  // namespace lumivar::files::detail
