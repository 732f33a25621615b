#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/unique_fd.h"

namespace core::whole_file {
namespace {

std::unexpected<ReadError> fail(Failure failure, int code = 0) {
  return std::unexpected(ReadError{failure, code, true});
}

}  // namespace

std::expected<std::string, ReadError> read(const std::filesystem::path& path,
                                           const ReadOptions& options) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (!options.follow_links) flags |= O_NOFOLLOW;
  if (options.non_blocking || options.regular_only) flags |= O_NONBLOCK;
  const UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.is_open()) return std::unexpected(ReadError{Failure::system, errno, false});

  struct stat st {};
  const bool checks_file =
      options.regular_only || options.owner.has_value() || options.max_bytes != no_limit;
  if (checks_file) {
    if (::fstat(fd.get(), &st) != 0) return fail(Failure::system, errno);
    if (options.regular_only && !S_ISREG(st.st_mode)) return fail(Failure::not_regular);
    if (options.owner.has_value() && st.st_uid != *options.owner)
      return fail(Failure::foreign_owner);
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > options.max_bytes)
      return fail(Failure::too_large);
  }

  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Failure::system, errno);
    }
    if (n == 0) return out;
    if (static_cast<std::size_t>(n) > options.max_bytes - out.size())
      return fail(Failure::too_large);
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string error_text(const ReadError& error) {
  switch (error.failure) {
    case Failure::system:
      return std::strerror(error.code);
    case Failure::too_large:
      return "too large";
    case Failure::not_regular:
      return "not a regular file";
    case Failure::foreign_owner:
      return "owned by another user";
  }
  return "";
}

}  // namespace core::whole_file
