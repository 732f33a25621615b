/*
 * Both constructors hand the stream base no buffer, attach their own still-closed `buffer_`, then
 * let open_into() put a buffer around a freshly opened descriptor in its place.
 */
#include "core/file_stream.h"

#include <fcntl.h>

#include <cerrno>

namespace core {
namespace {

// Opens `path` with `flags` and hands the descriptor to `buffer`; false (errno
// kept) when the open failed.
bool open_into(__gnu_cxx::stdio_filebuf<char>& buffer, const std::filesystem::path& path, int flags,
               std::ios::openmode mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Assigning replaces the contents but not the address, so the pointer the stream got from
  // rdbuf() stays good.
  buffer = __gnu_cxx::stdio_filebuf<char>(fd, mode);
  return true;
}

}  // namespace

InFile::InFile(const std::filesystem::path& path, std::ios::openmode mode) : std::istream(nullptr) {
  // The base is built before `buffer_` exists, hence its null buffer, which sets badbit; this
  // rdbuf() call clears that again.
  rdbuf(&buffer_);
  if (!open_into(buffer_, path, O_RDONLY, std::ios::in)) {
    // Saved so that nothing setstate() does can replace the errno of open().
    const int saved = errno;
    setstate(std::ios::failbit);
    errno = saved;
    return;
  }
  if ((mode & std::ios::ate) != 0) seekg(0, std::ios::end);
}

OutFile::OutFile(const std::filesystem::path& path, std::ios::openmode mode)
    : std::ostream(nullptr) {
  rdbuf(&buffer_);
  const bool append = (mode & std::ios::app) != 0;
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  if (!open_into(buffer_, path, flags, append ? std::ios::app : std::ios::out)) {
    const int saved = errno;
    setstate(std::ios::failbit);
    errno = saved;
  }
}

}  // namespace core
