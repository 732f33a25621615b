// Runs the real executable: its process modes, and the application under a
// private X session with a window manager, with detailed logging on and private
// XDG folders. Waits poll the log or the display with a deadline.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_test::AppFolders;
using app_test::Child;
using app_test::XSession;

const std::string exe = BRISVALE_EXE;

std::string read(const fs::path& path) {
  return fs::exists(path) ? test_support::read_file(path) : std::string();
}

// The first log line holding `needle`, or nothing.
std::optional<std::string> find_line(const fs::path& log, const std::string& needle) {
  const std::string text = read(log);
  const auto at = text.find(needle);
  if (at == std::string::npos) return std::nullopt;
  const auto start = text.rfind('\n', at);
  const auto end = text.find('\n', at);
  if (end == std::string::npos) return std::nullopt;  // not finished yet
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

std::optional<std::string> wait_for_line(const fs::path& log, const std::string& needle,
                                         std::chrono::milliseconds timeout = 30s) {
  std::optional<std::string> line;
  app_test::poll_until([&] { return (line = find_line(log, needle)).has_value(); }, timeout);
  return line;
}

// The milliseconds a milestone line reports.
std::int64_t milestone_ms(const std::string& line) {
  return std::stoll(line.substr(line.rfind("ms=") + 3));
}

TEST(entry, a_malformed_finish_update_exits_2_without_opening_anything) {
  test_support::TempDir dir("entry");
  AppFolders folders(dir.path());
  std::vector<std::string> env = folders.env();
  env.push_back("DISPLAY");  // no display at all: nothing may need one
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{exe, "--finish-update", "1.2.0", "abc"},
        std::vector<std::string>{exe, "--finish-update"}}) {
    auto child = Child::start(args, env, dir.file("out.txt"));
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->wait(30s), 2);
  }
  // No log is opened by a finishing run.
  EXPECT_FALSE(fs::exists(folders.log_file()));
}

TEST(entry, the_stdio_bridge_runs_without_windows) {
  test_support::TempDir dir("entry");
  AppFolders folders(dir.path());
  std::vector<std::string> env = folders.env();
  env.push_back("DISPLAY");

  // Without its token: exit 2 and the message.
  auto without_token = Child::start({exe, "--mcp-stdio"}, env, dir.file("no-token.txt"));
  ASSERT_TRUE(without_token.has_value());
  EXPECT_EQ(without_token->wait(30s), 2);
  EXPECT_EQ(read(dir.file("no-token.txt")),
            "brisvale-mcp: set BRISVALE_MCP_TOKEN to the token from Brisvale Settings\n");

  // With it: a request is answered, and the end of input ends the bridge with 0. The
  // data folder's socket path is too long to connect to, so the bridge answers at
  // once instead of starting the application.
  const std::string out = test_support::command_output(
      "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}' | env -u DISPLAY "
      "BRISVALE_MCP_TOKEN=t XDG_DATA_HOME='" +
      (dir.path() / std::string(100, 'd')).string() + "' '" + exe +
      "' --autostart --mcp-stdio 2>/dev/null");
  EXPECT_EQ(out,
            "{\"error\":{\"code\":-32001,\"message\":\"Brisvale could not be reached. Try "
            "again.\"},\"id\":1,\"jsonrpc\":\"2.0\"}\n");
  EXPECT_FALSE(fs::exists(folders.log_file()));
}

class Application : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << "no private X session (Xvfb and openbox)"; }

  std::optional<Child> launch(std::vector<std::string> args, const std::string& output) {
    args.insert(args.begin(), exe);
    std::vector<std::string> env = folders.env();
    env.push_back("DISPLAY=" + x.display());
    env.push_back("NO_AT_BRIDGE=1");
    return Child::start(args, env, dir.file(output));
  }

  std::string diagnostics() const {
    return "log:\n" + read(folders.log_file()) + "\noutput:\n" + read(dir.file("app.txt"));
  }

  XSession x;
  test_support::TempDir dir{"entry-app"};
  AppFolders folders{dir.path()};
};

TEST_F(Application, starts_in_order_shows_the_summary_window_and_stops_on_sigterm) {
  auto app = launch({}, "app.txt");
  ASSERT_TRUE(app.has_value());
  const fs::path log = folders.log_file();

  const auto setup_start = wait_for_line(log, "phase=setup_start ");
  const auto setup_end = wait_for_line(log, "phase=setup_end ");
  const auto ready = wait_for_line(log, "phase=ready ");
  ASSERT_TRUE(setup_start && setup_end && ready) << diagnostics();
  EXPECT_NE(setup_start->find("[startup] autostart=false phase=setup_start ms="),
            std::string::npos);
  EXPECT_LE(milestone_ms(*setup_start), milestone_ms(*setup_end));
  EXPECT_LE(milestone_ms(*setup_end), milestone_ms(*ready));
  const std::string text = read(log);
  EXPECT_LT(text.find("phase=setup_start "), text.find("phase=setup_end "));
  EXPECT_LT(text.find("phase=setup_end "), text.find("phase=ready "));
  EXPECT_NE(text.find("phase=assist_bar_built "), std::string::npos) << diagnostics();

  // The summary window comes up after ready: its page asks for the reveal once it
  // has painted, and the back end's own reveal follows five seconds after ready.
  // The assist bar stays hidden, so it is the only window on the screen.
  std::vector<std::string> windows;
  ASSERT_TRUE(
      app_test::poll_until([&] { return !(windows = x.visible_windows(app->pid())).empty(); }, 30s))
      << diagnostics();
  const auto shown_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_GE(shown_ms, *app_test::line_time_ms(*ready));
  EXPECT_TRUE(wait_for_line(log, "[DIAG-SUMMARY] reveal_summary_window SHOWING summary"))
      << diagnostics();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(x.size_of(windows[0]), "640x64");
  // The summary window opened the heavy-work gate: the voice-activity model is
  // warmed (the build tree holds it; there is no noise-cancel runtime to warm).
  EXPECT_TRUE(wait_for_line(log, "[prewarm] Silero VAD + Vora warmed in ")) << diagnostics();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0) << diagnostics();
  const std::string after = read(log);
  const auto stopping = after.find("[startup] stopping on signal 15");
  ASSERT_NE(stopping, std::string::npos) << diagnostics();
  EXPECT_NE(after.find("[startup] exit handlers done", stopping), std::string::npos);
  // The single-instance socket went with the instance.
  EXPECT_FALSE(
      fs::exists(folders.root / "runtime" / "io.brisvale.brisvale" / "single-instance.sock"));
}

TEST_F(Application, an_autostart_launch_shows_nothing_until_a_second_launch) {
  auto app = launch({"--autostart"}, "app.txt");
  ASSERT_TRUE(app.has_value());
  const fs::path log = folders.log_file();
  const auto ready = wait_for_line(log, "phase=ready ");
  ASSERT_TRUE(ready) << diagnostics();
  EXPECT_NE(ready->find("[startup] autostart=true phase=ready ms="), std::string::npos);

  // Well past the five seconds after which a normal launch reveals its window.
  const auto ready_at = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(*app_test::line_time_ms(*ready)));
  bool shown = false;
  app_test::poll_until(
      [&] {
        shown = !x.visible_windows(app->pid()).empty();
        return shown || std::chrono::system_clock::now() > ready_at + 7s;
      },
      30s);
  EXPECT_FALSE(shown) << diagnostics();

  // A second launch hands over and ends at once; the running instance brings the
  // summary window forward.
  auto second = launch({"brisvale://auth-complete"}, "second.txt");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->wait(30s), 0) << read(dir.file("second.txt"));
  EXPECT_NE(read(dir.file("second.txt")).find("handed the launch to the running instance"),
            std::string::npos);
  EXPECT_TRUE(app_test::poll_until([&] { return !x.visible_windows(app->pid()).empty(); }, 30s))
      << diagnostics();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0) << diagnostics();
}

// An update staged as the in-app update leaves it: the new version's files in
// "<install>/_update/<version>/" with its completion marker. Its own executable
// (the real one) finishes it: the files move in, what they replace is kept in
// "_update/previous", and the installed new version is reopened and runs, here
// until it is stopped.
TEST_F(Application, a_finishing_run_installs_the_staged_version_and_reopens_it) {
  const fs::path install = dir.path() / "install";
  const fs::path staged = install / "_update" / "2.0.0";
  fs::create_directories(install / "resources");
  fs::create_directories(staged / "resources");
  test_support::write_file(install / "brisvale", "the previous version\n");
  test_support::write_file(install / "resources" / "kept.txt", "kept\n");
  fs::copy_file(exe, staged / "brisvale");
  test_support::write_file(staged / "resources" / "added.txt", "added\n");
  test_support::write_file(staged / "staged.ok", "2.0.0");

  std::vector<std::string> env = folders.env();
  env.push_back("DISPLAY=" + x.display());
  env.push_back("NO_AT_BRIDGE=1");
  auto finishing =
      Child::start({(staged / "brisvale").string(), "--finish-update", "2.0.0", "1", "reopen"}, env,
                   dir.file("finish.txt"));
  ASSERT_TRUE(finishing.has_value());
  // The new version must keep running through the watch (15 s) for the update to count.
  ASSERT_EQ(finishing->wait(60s), 0) << read(dir.file("finish.txt")) << diagnostics();

  EXPECT_EQ(fs::file_size(install / "brisvale"), fs::file_size(exe));
  EXPECT_EQ(read(install / "_update" / "previous" / "brisvale"), "the previous version\n");
  EXPECT_EQ(read(install / "resources" / "added.txt"), "added\n");
  EXPECT_EQ(read(install / "resources" / "kept.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(install / "staged.ok"));
  EXPECT_FALSE(fs::exists(install / "_update" / "last-error.txt"));

  // The reopened version is the installed one, up and showing its window. It is
  // not this test's child (the finishing run started it in a session of its
  // own), so it is found by its log and seen to end by its last line.
  const fs::path log = folders.log_file();
  const auto ready = wait_for_line(log, "phase=ready ");
  ASSERT_TRUE(ready) << diagnostics();
  const auto pid_at = ready->find("[pid:");
  ASSERT_NE(pid_at, std::string::npos) << *ready;
  const pid_t reopened = static_cast<pid_t>(std::stol(ready->substr(pid_at + 5)));
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(reopened) + "/exe", ec),
            install / "brisvale");
  EXPECT_TRUE(app_test::poll_until([&] { return !x.visible_windows(reopened).empty(); }, 30s))
      << diagnostics();
  ::kill(reopened, SIGTERM);
  EXPECT_TRUE(wait_for_line(log, "[startup] exit handlers done")) << diagnostics();
}

}  // namespace
