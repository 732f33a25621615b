// The brisvale-devserver program: its ready line, its port file, its seed
// file, its exit on SIGINT and SIGTERM, and its refusals of bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "devserver/devserver.h"
#include "devserver/wire.h"
#include "support/files.h"

namespace {

// Runs the built server program as a child process and judges it from outside, by its output, exit
// status and HTTP answers. Child starts the program with both output streams on pipes; a test
// reads the first line, takes the port from it, sends requests, then signals the child and waits
// for it. Reading that line before connecting is what tells a test that the server is ready. Reads
// are bounded by a time limit, so a silent program fails the test and does not hang it there.
const std::string program = std::string(BRISVALE_BINARY_DIR) + "/brisvale-devserver";

// A running copy of the program, killed when the object goes if still alive.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the started program; the copies
    // dup2 makes do not inherit the flag and stay open. If a pipe fails, pid_ stays -1 and
    // started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of all, which must not grow or go away before execv.
    // The list is built before the fork, leaving the child with just a few system calls to make.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // When execv fails, _exit ends the child at once without running the test program's exit
    // handlers, and wait() then reports 127.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends above; while it held them, a read would never see the
    // end of the output.
    out_ = out[0];
    err_ = err[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // A set status_ means the child has been reaped and its process number may belong to another
    // process, so it must not be signalled. Otherwise waitpid after the kill keeps a zombie from
    // staying behind.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  bool started() const { return pid_ > 0; }

  // Standard output up to its first line feed (or its end).
  std::string first_line() { return read_from(out_, true); }
  // Reads until the program closes the stream, normally by exiting, so a call on a running server
  // lasts until the time limit.
  std::string all_stderr() { return read_from(err_, false); }

  void signal(int number) { ::kill(pid_, number); }

  // The exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    status_ = status;
    // Death by a signal gives -1, so the 0 expected after SIGTERM shows that the program handled
    // it and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static std::string read_from(int fd, bool one_line) {
    std::string text;
    const auto limit = std::chrono::milliseconds(devserver_test::io_limit);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The limit applies to each byte, not to the whole text. On a timeout, whatever has arrived
      // is returned.
      if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return text;
      char c = 0;
      // Reading single bytes leaves everything after the line feed in the pipe for a later call.
      if (::read(fd, &c, 1) != 1) return text;
      if (one_line && c == '\n') return text;
      text += c;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> status_;
};

std::uint16_t port_of(const std::string& line) {
  const std::string prefix = "listening on http://127.0.0.1:";
  if (!line.starts_with(prefix)) return 0;
  return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

TEST(devserver_program, prints_its_address_writes_its_port_and_stops_on_signals) {
  const int signals[] = {SIGTERM, SIGINT};
  for (const int number : signals) {
    SCOPED_TRACE(number);
    test_support::TempDir dir;
    const auto port_file = dir.file("port");
    Child child({"--port-file", port_file.string()});
    ASSERT_TRUE(child.started());
    const std::string line = child.first_line();
    const std::uint16_t port = port_of(line);
    ASSERT_NE(port, 0) << line;
    // Read straight after the ready line, so the program has to write the port file before it
    // prints that line.
    EXPECT_EQ(test_support::read_file(port_file), std::to_string(port) + "\n");
    // A real client gets the development account's record.
    const std::string curl_output = test_support::command_output(
        "curl -s -H 'Authorization: Bearer dev-access-token' http://127.0.0.1:" +
        std::to_string(port) + "/api/users/dev-user-1/status");
    EXPECT_EQ(curl_output, R"({"id":"dev-user-1","is_active":true})");
    child.signal(number);
    EXPECT_EQ(child.wait(), 0);
  }
}

TEST(devserver_program, serves_the_seed_file) {
  test_support::TempDir dir;
  const auto seed = dir.file("seed.json");
  test_support::write_file(seed, R"({
    "users": [{"id": "s1", "email": "s@x.test", "display_name": "S", "db_key": "seeded-key"}],
    "tokens": [{"user_id": "s1", "access_token": "seed-token", "refresh_token": "seed-refresh"}]
  })");
  Child child({"--seed", seed.string(), "--port", "0"});
  ASSERT_TRUE(child.started());
  const std::uint16_t port = port_of(child.first_line());
  ASSERT_NE(port, 0);
  const auto key = devserver_test::send(port, "GET", "/api/auth/db-key",
                                        {{"Authorization", "Bearer seed-token"}});
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->body, R"({"dek":"seeded-key"})");
  const auto dev = devserver_test::send(port, "GET", "/api/auth/db-key",
                                        {{"Authorization", "Bearer dev-access-token"}});
  ASSERT_TRUE(dev.has_value()) << dev.error();
  EXPECT_EQ(dev->status, 401);  // a seed file replaces the development seed
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

TEST(devserver_program, refuses_bad_arguments) {
  test_support::TempDir dir;
  const auto bad_seed = dir.file("bad.json");
  test_support::write_file(bad_seed, R"({"users": 1})");
  // Holds its port until the test ends, which makes the last case fail to listen.
  auto taken = devserver::Server::start({});
  ASSERT_TRUE(taken.has_value()) << taken.error();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Just the start is compared, as the rest may hold a system message or a port that changes
    // between runs.
    std::string error_start;
  };
  const Case cases[] = {
      {"unknown option", {"--verbose", "1"}, "brisvale-devserver: unknown option --verbose"},
      {"missing value", {"--port"}, "brisvale-devserver: missing value after --port"},
      {"port not a number", {"--port", "http"}, "brisvale-devserver: invalid port: http"},
      {"port too large", {"--port", "65536"}, "brisvale-devserver: invalid port: 65536"},
      {"missing seed file", {"--seed", dir.file("none.json").string()}, "brisvale-devserver: "},
      {"invalid seed",
       {"--seed", bad_seed.string()},
       "brisvale-devserver: seed: \"users\" must be an array"},
      {"port taken",
       {"--port", std::to_string((*taken)->port())},
       "brisvale-devserver: cannot listen on 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.first_line(), "");  // never claims to listen
    EXPECT_TRUE(child.all_stderr().starts_with(c.error_start));
    // Status 2 marks a refusal and differs from the 127 of a program that could not be started.
    EXPECT_EQ(child.wait(), 2);
  }
}

TEST(devserver_program, help_prints_usage) {
  Child child({"--help"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.first_line(),
            "usage: brisvale-devserver [--port N] [--seed FILE] [--port-file PATH]");
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
