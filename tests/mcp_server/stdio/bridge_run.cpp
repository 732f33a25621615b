/*
 * Talks to a bridge over pipes and gathers what it prints. One constructor runs the proxy on a
 * thread, the other spawns a program; both leave the near pipe ends in the same descriptors, so
 * sending and reading lines work alike for either. Output read beyond the requested line waits in
 * pending_ for the next call. Finishing closes the input, drains the output, and only then joins
 * the thread or waits for the process. The result is kept, so finishing twice is harmless and the
 * destructor ends a run the test left open.
 */
#include "bridge_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <ostream>

#include "mcp_server/stdio.h"

namespace stdio_test {
namespace {

// Long enough for a loaded machine; only a broken bridge waits this long.
constexpr int deadline_ms = 60'000;

}  // namespace

BridgeRun::BridgeRun(const core::env::FakeEnv& env, mcp_server::stdio::ConnectOptions options)
    : options_(std::move(options)) {
  // The thread works on the member env_, so the caller's env may be a temporary. Variables other
  // than these three do not reach the bridge.
  for (const char* name : {"BRISVALE_MCP_TOKEN", "XDG_DATA_HOME", "HOME"}) {
    if (auto value = env.get(name)) env_.set(name, *value);
  }
  int input[2];
  int output[2];
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  input_fd_ = input[1];
  output_fd_ = output[0];
  // The two buffers own in_fd and out_fd and close them when the lambda returns; that close gives
  // read_all its end of file.
  thread_ = std::thread([this, in_fd = input[0], out_fd = output[1]] {
    __gnu_cxx::stdio_filebuf<char> in_buffer(in_fd, std::ios::in);
    __gnu_cxx::stdio_filebuf<char> out_buffer(out_fd, std::ios::out);
    std::istream in(&in_buffer);
    std::ostream out(&out_buffer);
    code_ = mcp_server::stdio::proxy(in, out, err_, env_, options_);
    out.flush();
  });
}

BridgeRun::BridgeRun(const std::filesystem::path& program, std::vector<std::string> env) {
  namespace child_process = core::child_process;
  auto child = child_process::Child::spawn(
      {.program = program.string(), .args = {"--mcp-stdio"}, .env = std::move(env)},
      {.stdin_stream = child_process::Stream::capture,
       .stdout_stream = child_process::Stream::capture,
       .stderr_stream = child_process::Stream::capture});
  EXPECT_TRUE(child.has_value()) << (child.has_value() ? "" : child.error().text);
  if (!child.has_value()) return;
  child_.emplace(std::move(*child));
  input_fd_ = child_->take_stdin().release();
  output_fd_ = child_->take_stdout().release();
  error_fd_ = child_->take_stderr().release();
}

BridgeRun::~BridgeRun() {
  // Destroying a thread that is still joinable would terminate the test program, so an unfinished
  // run is ended here.
  if (!end_.has_value()) (void)finish();
  if (output_fd_ >= 0) ::close(output_fd_);
  if (error_fd_ >= 0) ::close(error_fd_);
}

void BridgeRun::send(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // A pipe may take only part of the bytes, hence the loop over the rest.
    const ssize_t put = ::write(input_fd_, rest.data(), rest.size());
    ASSERT_GT(put, 0) << "the bridge's input is closed";
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string BridgeRun::next_line() {
  // Fixed once, so output trickling in without a line feed cannot extend the wait. If one read
  // brings "a\nb\nc", this call returns "a", the next returns "b" without reading, and "c" waits
  // for its line feed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (true) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{.fd = output_fd_, .events = POLLIN, .revents = 0};
    // The remaining time is tested first because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "no output line from the bridge; unread: " << pending_;
      return {};
    }
    char chunk[4096];
    const ssize_t got = ::read(output_fd_, chunk, sizeof chunk);
    if (got <= 0) {
      ADD_FAILURE() << "the bridge's output ended; unread: " << pending_;
      return {};
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string BridgeRun::read_all(int fd) {
  std::string out;
  char chunk[4096];
  while (true) {
    pollfd watch{.fd = fd, .events = POLLIN, .revents = 0};
    // Unlike in next_line, the deadline starts anew with each chunk.
    if (::poll(&watch, 1, deadline_ms) <= 0) {
      ADD_FAILURE() << "the bridge's stream did not end";
      break;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
  return out;
}

BridgeRun::End BridgeRun::finish() {
  if (end_.has_value()) return *end_;
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
  End end;
  // Drained before the join or wait, since a bridge blocked on a full pipe could not end.
  end.rest = pending_ + read_all(output_fd_);
  pending_.clear();
  if (child_.has_value()) {
    end.diagnostics = read_all(error_fd_);
    const auto exit = child_->wait_until(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(deadline_ms));
    EXPECT_TRUE(exit.has_value()) << "the bridge did not end";
    if (exit.has_value() && exit->code.has_value()) end.code = *exit->code;
  } else if (thread_.joinable()) {
    // The thread writes code_ and err_, so both are read only after the join.
    thread_.join();
    end.code = code_;
    end.diagnostics = err_.str();
  }
  end_ = end;
  return end;
}

}  // namespace stdio_test
