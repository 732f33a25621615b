// What the journal needs of the running application, gathered in one value so
// every operation runs against fakes in tests: the user database's host (the
// XDG folders for the cache folder, the clock for the age of stray files, the
// signed-in user, the database), and the few file calls whose failures tests
// inject.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"

namespace meeting_context {

// The file calls an append and a session's opening make. Each answers whether
// the call succeeded (errno set otherwise); the defaults are the system calls.
struct FileOps {
  // Writes every byte of `bytes` (looping over short writes).
  std::function<bool(int fd, std::string_view bytes)> write_all;
  // Sets the length of the file at `fd`.
  std::function<bool(int fd, std::uint64_t length)> truncate;
  std::function<bool(int fd, mode_t mode)> chmod;
};

FileOps system_file_ops();

struct App {
  // The host of the moment (a registration made later must reach the journal).
  std::function<std::shared_ptr<const db::user_db::host::Host>()> host =
      db::user_db::host::process_host;
  FileOps files = system_file_ops();
};

}  // namespace meeting_context
