/*
 * Reaches the clipboard through an external tool, feeding text to its standard input to copy and
 * collecting its output to paste. Copying has a fixed order: start the tool, write everything,
 * close the pipe, then wait for it to end within the time limit.
 */
#include "lumivar/fileops/text_clipboard.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/child_process.h"
#include "core/utf8.h"
#include "lumivar/files/os_error.h"

namespace lumivar::fileops::platform {
namespace {

std::string spawn_error_text(const core::child_process::SpawnError& failure) {
  // A code of 0 means there is no system error to describe, so the failure's own text is used.
  return failure.code != 0 ? files::os_error_text(failure.code) : failure.text;
}

std::string expired_text(std::chrono::milliseconds limit) {
  return fmt::format("the clipboard did not answer within {} ms", limit.count());
}

// Writes everything to a pipe whose reader may have gone. SIGPIPE is held back
// on this thread meanwhile (and a pending one taken away) so a reader that
// ended makes the write fail with EPIPE instead of ending the process.
int write_to_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int code = 0;
  while (!bytes.empty()) {
    // A pipe may take only part: if 65,536 of 100,000 bytes go in, the next round offers the
    // remaining 34,464. Empty text writes nothing and gives 0.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (code == EPIPE) {
    // The zero timeout makes this a poll that ends once no SIGPIPE is pending. It must run before
    // the old mask returns, or the pending signal would be delivered then and by default end the
    // process.
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return code;
}

}  // namespace

Status clipboard_set_text(std::string_view text, const TextClipboardTool& tool) {
  using core::child_process::Stream;
  auto spawned = core::child_process::Child::spawn(
      {.program = tool.program, .args = tool.copy_args}, {.stdin_stream = Stream::capture,
                                                          .stdout_stream = Stream::inherit,
                                                          .stderr_stream = Stream::inherit});
  if (!spawned) {
    return error("Couldn't copy to the clipboard: " + spawn_error_text(spawned.error()));
  }
  core::child_process::Child& child = *spawned;
  core::UniqueFd input = child.take_stdin();
  if (const int code = write_to_pipe(input.get(), text); code != 0) {
    return error(files::os_error_text(code));
  }
  // Closing marks the end of the text; a tool that reads to the end of its input would otherwise
  // never finish. release() gives up ownership first, so the descriptor isn't closed twice, and
  // the direct call lets a close error be reported.
  if (::close(input.release()) != 0) return error(files::os_error_text(errno));
  const auto exit = child.wait_until(std::chrono::steady_clock::now() + tool.time_limit);
  // No exit status means the deadline passed with the tool still running, so it is killed rather
  // than left behind.
  if (!exit) {
    child.kill_group();
    return error("Couldn't copy to the clipboard: " + expired_text(tool.time_limit));
  }
  if (!exit->success()) return error("Couldn't copy to the clipboard: " + exit->text());
  return {};
}

Result<std::string> clipboard_text(const TextClipboardTool& tool) {
  auto outcome = core::child_process::run({.program = tool.program, .args = tool.paste_args},
                                          {.time_limit = tool.time_limit});
  if (!outcome) {
    return error("Couldn't read the clipboard: " + spawn_error_text(outcome.error()));
  }
  if (outcome->timed_out) {
    return error("Couldn't read the clipboard: " + expired_text(tool.time_limit));
  }
  // The tool may print arbitrary bytes, so they are made valid UTF-8 before being handed on as
  // text.
  return core::utf8::to_valid(outcome->out);
}

}  // namespace lumivar::fileops::platform
