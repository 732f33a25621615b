#include "core/fd_limit.h"

#include <atomic>

namespace core::fd_limit {
namespace {

// Written once before other threads exist, read in forked children: a plain
// atomic, no lock (a child must not take one).
std::atomic<bool> raised{false};
rlimit found{};

}  // namespace

Limits raise_soft_limit() {
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return {};
  if (!raised.load()) {
    found = now;
    raised.store(true);
  }
  if (now.rlim_cur < now.rlim_max) {
    rlimit wanted = now;
    wanted.rlim_cur = now.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) now = wanted;
  }
  return Limits{.soft = now.rlim_cur, .hard = now.rlim_max};
}

void restore_for_child() noexcept {
  if (!raised.load()) return;
  rlimit back{};
  if (::getrlimit(RLIMIT_NOFILE, &back) != 0) return;
  back.rlim_cur = found.rlim_cur < back.rlim_max ? found.rlim_cur : back.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &back);
}

}  // namespace core::fd_limit
