/*
 * Makes stream sockets with their flags already set, and finds and marks descriptors opened
 * without close-on-exec. Both makers hand the new descriptor straight to a UniqueFd, so no return
 * path leaks it. Marking takes two steps: a list from open_descriptors() beforehand, then
 * close_on_exec_since() with that list.
 */
#include "core/socket_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace core::socket_fd {

std::expected<UniqueFd, std::error_code> open_stream(int domain) {
  UniqueFd fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_open()) return std::unexpected(std::error_code(errno, std::system_category()));
  return fd;
}

std::expected<UniqueFd, std::error_code> accept(int listener) {
  UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.is_open()) return std::unexpected(std::error_code(errno, std::system_category()));
  return fd;
}

bool is_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

std::vector<int> open_descriptors() {
  std::vector<int> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  const int own = ::dirfd(listing);  // the listing's own, closed below
  while (const dirent* entry = ::readdir(listing)) {
    int fd = -1;
    const std::string_view name(entry->d_name);
    // The entries "." and ".." are not numbers, so from_chars fails and they are dropped.
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() &&
        fd != own) {
      open.push_back(fd);
    }
  }
  ::closedir(listing);
  // close_on_exec_since() does a binary search in this list, which needs ascending order.
  std::ranges::sort(open);
  return open;
}

void close_on_exec_since(const std::vector<int>& before) {
  for (const int fd : open_descriptors()) {
    if (std::ranges::binary_search(before, fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    // flags is negative when the descriptor was closed after the listing.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace core::socket_fd
