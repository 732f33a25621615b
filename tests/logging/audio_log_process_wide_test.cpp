/*
 * Exercises the process-wide audio log functions, which take their folder and switch from the
 * environment, by running them in a forked child. The child reports through its exit status; the
 * parent then reads the log files and the captured standard error from a temporary folder. The
 * parent must not call those functions before the fork, because the child would inherit whatever
 * state they had built up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "logging/audio_log.h"

namespace {

namespace fs = std::filesystem;
using logging_test::read_file;

// Runs `body` in a child process with this environment added and standard
// error sent to `stderr_file`; returns the child's process id once it ended
// with status 0 (the body returns the status).
template <class Body>
pid_t run_in_child(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                   const fs::path& stderr_file, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: no test macros here, only the exit status speaks.
    for (const auto& [name, value] : env) {
      // An empty optional removes the variable, so a BRISVALE_LOG set in the developer's own shell
      // cannot leak into the switched-off case.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    const int fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips exit handlers and the flushing of buffers copied from the parent. Status 90
    // marks a failed redirection, apart from the body's own 1 to 4.
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(90);
    ::_exit(body());
  }
  EXPECT_GT(pid, 0);
  int status = -1;
  // Waiting here means the files are complete before the caller reads them.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return pid;
}

TEST(audio_log_process_wide, writes_to_the_data_folder_with_the_mirror_when_on) {
  for (const bool detailed_on : {false, true}) {
    SCOPED_TRACE(detailed_on ? "BRISVALE_LOG=1" : "BRISVALE_LOG unset");
    logging_test::TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path folder = data / "Brisvale" / "logs";
    const fs::path err = dir.path() / "stderr";
    const pid_t pid = run_in_child(
        {{"XDG_DATA_HOME", data.string()},
         {"HOME", (dir.path() / "home").string()},
         {"BRISVALE_LOG", detailed_on ? std::optional<std::string>("1") : std::nullopt}},
        err, [&] {
          // Each check returns its own number, so the exit status in a failure message tells which
          // one failed.
          if (logging::audio_log_path() != folder / "audio-diagnostics.log") return 1;
          if (logging::audio_capture_session() != 0) return 2;
          logging::write_audio("[test] before {}", "capture");
          if (logging::begin_audio_capture_session() != 1) return 3;
          logging::write_audio("[test] in session");
          if (logging::audio_line("m").find(" run=" + logging::audio_run_id() + " cs=1 m") ==
              std::string::npos)
            return 4;
          return 0;
        });

    const auto lines = logging_test::split_lines(read_file(folder / "audio-diagnostics.log"));
    // Two header lines and two test lines; the audio_line() call in the child only returns text
    // and adds none. The fixed indexes below rely on this count.
    ASSERT_EQ(lines.size(), 4u);
    std::vector<logging_test::AudioLineParts> parts;
    for (const auto& line : lines) parts.push_back(*logging_test::parse_audio_line(line));
    // The pid in the header must be the child's, which is why run_in_child returns it.
    EXPECT_TRUE(parts[0].message.starts_with(
        "[audio-diag] log_opened version=" BRISVALE_VERSION " pid=" + std::to_string(pid) +
        " os=linux "));
    EXPECT_TRUE(
        parts[0].message.ends_with(" log_path=~/.local/share/Brisvale/logs/audio-diagnostics.log"));
    EXPECT_EQ(parts[2].message, "[test] before capture");
    EXPECT_EQ(parts[2].session, "0");
    EXPECT_EQ(parts[3].message, "[test] in session");
    EXPECT_EQ(parts[3].session, "1");
    // The run id stays the same when a capture session begins; only the session number changes.
    EXPECT_EQ(parts[3].run_id, parts[0].run_id);
    EXPECT_EQ(logging_test::mode_of(folder), 0700u);
    EXPECT_EQ(logging_test::mode_of(folder / "audio-diagnostics.log"), 0600u);

    if (detailed_on) {
      const std::vector<std::string> expected = {"[audio-diag cs=0] [test] before capture",
                                                 "[audio-diag cs=1] [test] in session"};
      EXPECT_EQ(
          logging_test::messages_of(logging_test::split_lines(read_file(folder / "brisvale.log"))),
          expected);
      EXPECT_EQ(logging_test::messages_of(logging_test::split_lines(read_file(err))), expected);
    } else {
      EXPECT_FALSE(fs::exists(folder / "brisvale.log"));
      EXPECT_EQ(read_file(err), "");
    }
  }
}

}  // namespace
