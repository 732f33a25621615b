// Stream sockets that are close-on-exec from the call that makes them, so that
// a program another thread starts meanwhile (a web view's process, a helper, a
// terminal's shell) never holds one: a flag set afterwards would leave a window
// between the two calls. Descriptors are also non-blocking, as the async
// runtime wants them.
//
// Plain system calls: any thread; they never wait. Failures are the system's
// error codes.
#pragma once
#include <expected>
#include <system_error>
#include <vector>

#include "core/unique_fd.h"

namespace core::socket_fd {

// A new stream socket of `domain` (AF_UNIX, AF_INET ...).
std::expected<UniqueFd, std::error_code> open_stream(int domain);

// The next connection waiting on the non-blocking `listener`; would_block
// (resource_unavailable_try_again) when none waits.
std::expected<UniqueFd, std::error_code> accept(int listener);

// Whether `fd` is close-on-exec (false for a descriptor that is not open).
bool is_close_on_exec(int fd);

// The descriptors open in this process now, in ascending order.
std::vector<int> open_descriptors();

// Makes close-on-exec every descriptor open now that is not in `before` (from
// open_descriptors()): for a library call that opens descriptors of its own
// without the flag (libcurl's multi handle makes a socket pair for its
// wake-ups). One another thread opened meanwhile is marked too, which is
// harmless: the process hands descriptors to the programs it starts by dup2()
// in the child, never by inheritance.
void close_on_exec_since(const std::vector<int>& before);

}  // namespace core::socket_fd
