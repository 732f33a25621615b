// The private X server of the display tests: it must not outlive the test
// process that started it, even when that process never runs its destructor
// (a display kept in a never-destroyed singleton, a run killed at its limit).
#include "x_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// Whether `pid` names a live process (a zombie left for its new parent to reap
// has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(XvfbServer, ends_with_the_process_that_started_it_without_its_destructor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(fds[0]);
    auto xvfb =
        app_test::start_xvfb({"-screen", "0", "640x480x24", "-nolisten", "tcp"}, "/dev/null");
    const pid_t server = xvfb.has_value() ? xvfb->server.pid() : -1;
    const bool told = ::write(fds[1], &server, sizeof server) == sizeof server;
    ::_exit(told ? 0 : 1);  // leaves without destroying the server's handle
  }
  ::close(fds[1]);
  pid_t server = -1;
  const bool read = ::read(fds[0], &server, sizeof server) == sizeof server;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(starter, &status, 0);
  ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(server, 0) << "Xvfb did not start";
  const bool ended = app_test::poll_until([&] { return !running(server); }, 5s);
  if (!ended) ::kill(server, SIGKILL);
  EXPECT_TRUE(ended) << "Xvfb " << server << " outlived the process that started it";
}

}  // namespace
