// One running instance per user. The first process to start becomes the primary:
// it holds a lock and listens on a private unix socket. A later launch finds the
// lock taken, hands its arguments and working directory to the primary through
// the socket (so a deep link given to it reaches the running application) and
// ends; the primary runs its second-launch handler with them.
//
// Privacy. Everything lives in "<XDG_RUNTIME_DIR>/io.brisvale.brisvale", a folder
// of mode 0700 that must belong to the user; a folder, lock file or socket path
// that is not the user's own (or is a symbolic link) is refused, never used or
// removed. Both ends check the other end's user with SO_PEERCRED, so no other
// local user can inject a launch or receive one.
//
// Stale state. The lock is an flock() on "single-instance.lock": the kernel drops
// it when the primary dies, so a socket left by a crashed primary is recognised
// as stale (the lock is free) and replaced by the next primary.
//
// Threads. acquire() blocks (socket calls; a second launch waits up to
// Options::handover_timeout for the primary to take the hand-over). Primary's
// listener runs on its own thread ("single-instance") and calls the handler
// there, one launch at a time. Destroying a Primary stops and joins that thread,
// removes the socket and releases the lock; call it from any thread but the
// handler's own.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace platform::desktop::single_instance {

// What a launch hands over.
struct Launch {
  std::vector<std::string> args;  // the program's path first
  std::string working_dir;
  friend bool operator==(const Launch&, const Launch&) = default;
};

struct Options {
  // $XDG_RUNTIME_DIR; required.
  std::filesystem::path runtime_dir;
  std::string folder_name = "io.brisvale.brisvale";
  // The user every file and peer must belong to; none: this process's user.
  std::optional<uid_t> owner;
  // How long a second launch waits for the primary to listen and take its
  // hand-over (a primary may be between taking the lock and listening).
  std::chrono::milliseconds handover_timeout{5000};
};

// Runs on the listener thread for each later launch.
using SecondLaunchHandler = std::function<void(Launch launch)>;

// The bytes of a hand-over, and their reading (exposed for tests).
std::string encode(const Launch& launch);
Result<Launch> decode(std::string_view bytes);

// The launch was handed to the running primary: this process should end (status 0).
struct Forwarded {};

class Primary;

// Becomes the primary (bound, not yet accepting: see Primary::listen) or hands
// `launch` to the running one. Errors: no runtime folder, a refused folder, lock
// or socket path, a primary that does not answer in time, socket failures.
Result<std::variant<std::unique_ptr<Primary>, Forwarded>> acquire(const Options& options,
                                                                  const Launch& launch);

class Primary {
 public:
  ~Primary();
  Primary(const Primary&) = delete;
  Primary& operator=(const Primary&) = delete;

  // Starts accepting hand-overs (earlier ones wait in the socket's queue). Fails
  // when the listener thread cannot be started or listen() was called before.
  Status listen(SecondLaunchHandler handler);

  const std::filesystem::path& socket_path() const;

 private:
  struct Impl;
  friend Result<std::variant<std::unique_ptr<Primary>, Forwarded>> acquire(const Options&,
                                                                           const Launch&);
  explicit Primary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::desktop::single_instance
