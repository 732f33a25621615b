// The pseudo-terminal under a tab: a master/slave pair of a given size, and a
// child started on the slave side as the leader of a new session and process
// group, with the slave as its controlling terminal, every other descriptor
// closed, and its own working folder and environment.
//
// Threads: any; each call blocks only briefly (fork and exec).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"

namespace lumivar::term::detail {

struct PtyPair {
  core::UniqueFd master;
  core::UniqueFd slave;
};

// A pair of rows x cols (no pixel size). Error: the system's text.
Result<PtyPair> open_pty(std::uint16_t rows, std::uint16_t cols);

// Sets the terminal size of the master. Error: the system's text.
Status set_size(int master_fd, std::uint16_t rows, std::uint16_t cols);

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> argv;  // argv[0] first
  std::vector<std::string> env;   // "NAME=value", the whole environment
  std::filesystem::path cwd;
};

// Starts the child on `slave`: setsid, TIOCSCTTY, the slave as its standard
// streams, every other descriptor closed, default signal handling, then exec.
// Reports a failed chdir or exec as the error (the system's text), after
// reaping the child.
Result<pid_t> start_child(int slave_fd, const ChildSpec& spec);

// The processes of session `sid` (from /proc), the leader included.
std::vector<pid_t> session_members(pid_t sid);

// A descriptor that can signal the child even after its process id was reused
// (pidfd); -1 when the kernel has none.
int open_pidfd(pid_t pid);

// Sends `signal` through the pidfd, or to the pid when there is none. Error:
// the system's text.
Status send_signal(int pidfd, pid_t pid, int signal);

}  // namespace lumivar::term::detail
