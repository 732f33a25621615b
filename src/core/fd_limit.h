// The process's limit on open descriptors. The usual soft limit (1,024) is far
// below the hard one, and a listener that meets it cannot even accept the
// connection that would tell a client so; the process therefore takes its
// whole allowance at start-up. Programs it starts get the soft limit back,
// because programs built on select() break on descriptors above 1,023.
//
// raise_soft_limit() runs once, at the start of main(), before other threads;
// restore_for_child() runs in a forked child before exec (only a system call:
// async-signal-safe). Neither fails: a limit that cannot be changed stays as it
// was.
#pragma once
#include <sys/resource.h>

namespace core::fd_limit {

struct Limits {
  rlim_t soft = 0;
  rlim_t hard = 0;
};

// Sets the soft limit to the hard one and remembers the soft limit it found;
// answers the limits in force afterwards.
Limits raise_soft_limit();

// The soft limit raise_soft_limit() found, back in force (nothing when it never
// ran).
void restore_for_child() noexcept;

}  // namespace core::fd_limit
