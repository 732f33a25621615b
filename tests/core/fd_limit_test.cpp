#include "core/fd_limit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

rlimit current() {
  rlimit now{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  return now;
}

// In a child process, whose limits the test may change freely: the soft limit
// goes up to the hard one, and a child of that process gets the soft limit the
// process started with.
TEST(fd_limit, the_soft_limit_rises_to_the_hard_one_and_children_get_it_back) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit start = current();
    if (start.rlim_max > 64) {
      start.rlim_cur = 64;  // a process that starts well below its hard limit
      if (::setrlimit(RLIMIT_NOFILE, &start) != 0) ::_exit(10);
    }
    const core::fd_limit::Limits raised = core::fd_limit::raise_soft_limit();
    if (raised.soft != start.rlim_max || raised.hard != start.rlim_max) ::_exit(11);
    if (current().rlim_cur != start.rlim_max) ::_exit(12);
    // A second call changes nothing and keeps the limit it first found.
    (void)core::fd_limit::raise_soft_limit();
    core::fd_limit::restore_for_child();
    if (current().rlim_cur != start.rlim_cur || current().rlim_max != start.rlim_max) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
