// The journal folder's listing, shared by the stray-file clean-up and the
// folder size: the entries come from getdents64 into a buffer on the stack, so
// a listing costs an open, the reads and a close, and no allocation.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/unique_fd.h"

namespace meeting_context {

// Calls `visit(folder_fd, name, listed_type, inode)` for every entry but "." and "..",
// in listing order, until it answers false. `name` ends with a NUL byte, so
// name.data() serves the *at calls. False back when the folder cannot
// be opened or read (errno set); true when the listing ended or `visit` stopped it.
template <class Visit>
bool list_folder(const std::filesystem::path& folder, Visit&& visit) {
  const core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return false;
  alignas(dirent64) char buffer[16384];
  for (;;) {
    const ssize_t filled = ::getdents64(dir.get(), buffer, sizeof buffer);
    if (filled < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (filled == 0) return true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(filled);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!visit(dir.get(), name, entry->d_type, std::uint64_t{entry->d_ino})) return true;
    }
  }
}

}  // namespace meeting_context
