// The system text clipboard: through stand-in programs for each way the tool
// can behave, and through the real xclip on a private Xvfb server when both are
// installed.
#include "lumivar/fileops/text_clipboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::fileops::platform::clipboard_set_text;
using lumivar::fileops::platform::clipboard_text;
using lumivar::fileops::platform::TextClipboardTool;

using namespace std::chrono_literals;

// A tool whose copy and paste run `script` (a shell script) with `args`.
TextClipboardTool stand_in(const test_support::TempDir& dir, const std::string& script,
                           std::vector<std::string> args = {}) {
  const fs::path program = dir.file("tool");
  test_support::write_file(program, "#!/bin/sh\n" + script + "\n");
  // Without the execute bit the program could not be started, and the tests would see that error
  // instead of the script's behaviour.
  fs::permissions(program, fs::perms(0755));
  // The same arguments serve copy and paste; the script sees the first one as $1.
  return TextClipboardTool{
      .program = program.string(), .copy_args = args, .paste_args = args, .time_limit = 5s};
}

TEST(text_clipboard, copy_hands_the_whole_text_to_the_tool) {
  test_support::TempDir dir;
  // The script writes its standard input to the file named by $1, so comparing that file with the
  // text shows what reached the tool.
  const TextClipboardTool tool = stand_in(dir, "cat > \"$1\"", {dir.file("got").string()});
  const std::string big(1 << 20, 'x');  // more than a pipe holds
  // The empty text comes after a non-empty one on purpose: the file still holds the earlier text,
  // so the check passes only if the tool is run for an empty text too and empties the file.
  for (const std::string& text : {std::string("héllo\n wörld ☕"), std::string(), big}) {
    const Status copied = clipboard_set_text(text, tool);
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(test_support::read_file(dir.file("got")), text);
  }
}

TEST(text_clipboard, a_copy_that_fails_says_how) {
  test_support::TempDir dir;
  struct Case {
    std::string script;
    std::string text;
    std::chrono::milliseconds limit;
    std::string error;
  };
  // In the first case the script reads all input before it fails, so the exit status is what gets
  // reported; its words on standard error do not appear in the message. In the last, exec puts
  // sleep in the place of the shell, so one process holds on past the limit.
  const Case cases[] = {
      {"cat >/dev/null; echo 'Error: Can'\\''t open display' >&2; exit 1", "hi", 5s,
       "Couldn't copy to the clipboard: exit status: 1"},
      // Gone before reading a text larger than the pipe: the write fails (and the
      // test process lives on: no SIGPIPE reaches it).
      {"exit 0", std::string(1 << 20, 'x'), 5s, "Broken pipe (os error 32)"},
      {"cat >/dev/null; exec sleep 30", "hi", 200ms,
       "Couldn't copy to the clipboard: the clipboard did not answer within 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TextClipboardTool tool = stand_in(dir, c.script);
    // Replaces the 5 s that stand_in() sets, so the case that hangs costs 200 ms.
    tool.time_limit = c.limit;
    const Status copied = clipboard_set_text(c.text, tool);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(), c.error);
  }
}

TEST(text_clipboard, paste_answers_what_the_tool_printed) {
  test_support::TempDir dir;
  struct Case {
    std::string script;
    std::string text;
  };
  // Unlike a copy, a paste does not fail on a bad exit status: whatever was printed is the answer,
  // even "partial" with exit 2. The byte \377 is never valid in UTF-8 and comes back as U+FFFD, so
  // the result is valid text.
  const Case cases[] = {
      {"printf 'line one\\nline two'", "line one\nline two"},
      {"printf 'a\\377b'", "a\uFFFDb"},
      // An empty clipboard: xclip complains and fails; the text is empty.
      {"echo 'Error: target STRING not available' >&2; exit 1", ""},
      {"printf 'partial'; exit 2", "partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Result<std::string> got = clipboard_text(stand_in(dir, c.script));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.text);
  }
}

TEST(text_clipboard, a_clipboard_that_never_answers_fails_in_time) {
  test_support::TempDir dir;
  // Prints nothing and would stay for 30 s, so the answer has to come from the time limit.
  TextClipboardTool tool = stand_in(dir, "exec sleep 30");
  tool.time_limit = 200ms;
  const Result<std::string> got = clipboard_text(tool);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Couldn't read the clipboard: the clipboard did not answer within 200 ms");
}

TEST(text_clipboard, a_missing_tool_gives_the_system_reason) {
  // Both directions report the failed start at once. For a paste this differs from a tool that
  // runs and fails, which counts as an empty clipboard.
  const TextClipboardTool tool{.program = "/nonexistent/xclip"};
  const Status copied = clipboard_set_text("x", tool);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(),
            "Couldn't copy to the clipboard: No such file or directory (os error 2)");
  const Result<std::string> read = clipboard_text(tool);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Couldn't read the clipboard: No such file or directory (os error 2)");
}

// An Xvfb server on a display it picks itself, ended with the object.
class PrivateDisplay {
 public:
  // Option -displayfd 1 makes the server choose a free display and write its number to standard
  // output, here a captured pipe. If the start, the reading or the 30 s wait fails, display_ stays
  // empty and the test reports it.
  PrivateDisplay() {
    using core::child_process::Stream;
    auto started = core::child_process::Child::spawn(
        {.program = "Xvfb",
         .args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}},
        {.stdout_stream = Stream::capture});
    if (!started) return;
    server_.emplace(std::move(*started));
    const core::UniqueFd out = server_->take_stdout();
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The number is complete only at its newline and may come in pieces, such as "1" and then
    // "2\n", so the reading goes on until the newline is there.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out.get(), POLLIN, 0};
      // The short wait lets the loop look at its deadline ten times a second; a timeout and an
      // interrupted poll both just try again.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
      // End of file means that the server has closed its output, so waiting longer would bring
      // nothing.
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    // A number without its newline might be cut short and is not used. "99\n" becomes ":99".
    if (number.find('\n') != std::string::npos)
      display_ = ":" + number.substr(0, number.find('\n'));
  }
  const std::optional<std::string>& display() const { return display_; }

 private:
  std::optional<core::child_process::Child> server_;
  std::optional<std::string> display_;
};

TEST(text_clipboard, the_real_xclip_keeps_the_text_for_other_programs) {
  if (!core::child_process::find_program("xclip") || !core::child_process::find_program("Xvfb")) {
    GTEST_SKIP() << "xclip or Xvfb is not installed";
  }
  // Declared before the calls that use it, because the display is gone once this object ends.
  const PrivateDisplay x;
  ASSERT_TRUE(x.display().has_value()) << "Xvfb did not start";
  TextClipboardTool tool;
  // The display goes in front of the tool's default arguments, which stay in place, so the test
  // runs the real commands but leaves the user's own clipboard alone.
  tool.copy_args.insert(tool.copy_args.begin(), {"-display", *x.display()});
  tool.paste_args.insert(tool.paste_args.begin(), {"-display", *x.display()});

  // Nobody has copied anything on the new server yet, and this has to read as an empty text, not
  // as an error.
  const Result<std::string> empty = clipboard_text(tool);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, "");

  // The newline at the end must survive the round trip as well.
  const std::string text = "first line\nzweite Zeile ☕\n";
  const Status copied = clipboard_set_text(text, tool);
  ASSERT_TRUE(copied.has_value()) << copied.error();
  // Read back by another process: xclip went on serving it after it returned.
  const Result<std::string> read = clipboard_text(tool);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, text);
}

}  // namespace
