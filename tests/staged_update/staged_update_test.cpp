// The finishing run on real installation trees in a temporary folder: what is
// moved where, what is kept, how a failed move and a failed start are undone,
// and the note and exit code each outcome leaves. The waits are injected: the
// settle wait is recorded instead of slept, the reopen watch polls quickly, and
// the still-running case drives the watch's clock instead of waiting for it.
#include "staged_update/staged_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

void write_at(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

void write_script(const fs::path& path, std::string_view body) {
  write_at(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
}

// Polls `condition` until it holds or a generous bound passes.
bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every regular file below `root` (links as their target text), by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[relative] = read_file(it->path());
    }
  }
  return files;
}

// An installed version 1.1.0 and a staged 1.2.0 beside it:
//   install/brisvale                      old executable (replaced)
//   install/lib/a.txt                     replaced
//   install/keep.txt                      in no staged path: untouched
//   install/resources/repomix/shared.js   replaced
//   install/resources/repomix/gone.js     not in the new version: moved away
//   staged/lib/b.txt                      new, no previous copy
//   staged/staged.ok                      the marker: never installed
//   staged/sub/staged.ok                  an ordinary file of that name
class StagedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    build(dir_.path() / "first");
    timing_.sleep = [this](std::chrono::milliseconds wait) {
      slept_.push_back(wait);
      std::this_thread::sleep_for(1ms);
    };
    timing_.poll = 5ms;
    timing_.watch = 60s;
  }

  // Lays the two versions out below `root`.
  void build(const fs::path& root) {
    install_ = root / "install";
    staged_ = install_ / "_update" / "1.2.0";
    backup_ = install_ / "_update" / "previous";
    write_script(install_ / "brisvale", "touch old-started");
    write_at(install_ / "lib" / "a.txt", "old a");
    write_at(install_ / "keep.txt", "kept");
    write_at(install_ / "resources" / "repomix" / "shared.js", "old shared");
    write_at(install_ / "resources" / "repomix" / "gone.js", "old gone");

    write_script(staged_ / "brisvale", "exit 0");
    write_at(staged_ / "lib" / "a.txt", "new a");
    write_at(staged_ / "lib" / "b.txt", "new b");
    write_at(staged_ / "resources" / "repomix" / "shared.js", "new shared");
    write_at(staged_ / "staged.ok", "1.2.0");
    write_at(staged_ / "sub" / "staged.ok", "inner marker");
  }

  // The new executable's script.
  void new_version_does(std::string_view body) { write_script(staged_ / "brisvale", body); }

  std::optional<int> run(std::vector<std::string> words) {
    std::vector<std::string> args{"brisvale", "--finish-update", "1.2.0", "4242"};
    args.insert(args.end(), words.begin(), words.end());
    return staged_update::finish_from_args(args, staged_ / "brisvale", timing_);
  }
  std::string note() const { return read_file(install_ / "_update" / "last-error.txt"); }

  std::map<std::string, std::string> installed_new() const {
    return {{"brisvale", "#!/bin/sh\nexit 0\n"},
            {"keep.txt", "kept"},
            {"lib/a.txt", "new a"},
            {"lib/b.txt", "new b"},
            {"resources/repomix/shared.js", "new shared"},
            {"sub/staged.ok", "inner marker"}};
  }

  test_support::TempDir dir_{"staged-install"};
  fs::path install_;
  fs::path staged_;
  fs::path backup_;
  staged_update::Timing timing_;
  std::vector<std::chrono::milliseconds> slept_;
};

TEST_F(StagedInstall, moves_the_new_files_in_and_keeps_what_they_replace) {
  write_at(backup_ / "from-an-earlier-install.txt", "stale backup");

  EXPECT_EQ(run({}), 0);

  std::map<std::string, std::string> expected = installed_new();
  expected["_update/previous/brisvale"] = "#!/bin/sh\ntouch old-started\n";
  expected["_update/previous/lib/a.txt"] = "old a";
  expected["_update/previous/resources/repomix/shared.js"] = "old shared";
  expected["_update/previous/resources/repomix/gone.js"] = "old gone";
  EXPECT_EQ(tree(install_), expected);
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_FALSE(fs::exists(install_ / "_update" / "last-error.txt"));
  // Without "reopen" nothing is started; the only wait is the settle wait.
  EXPECT_EQ(slept_, std::vector<std::chrono::milliseconds>{2s});
}

TEST_F(StagedInstall, the_folder_packer_is_compared_only_when_both_versions_have_it) {
  fs::remove_all(staged_ / "resources");
  EXPECT_EQ(run({}), 0);
  const auto installed = tree(install_);
  EXPECT_EQ(installed.at("resources/repomix/gone.js"), "old gone");
  EXPECT_EQ(installed.at("resources/repomix/shared.js"), "old shared");
  EXPECT_FALSE(installed.contains("_update/previous/resources/repomix/gone.js"));
}

TEST_F(StagedInstall, links_are_moved_as_links_and_a_link_loop_stops_the_listing) {
  fs::create_symlink("nowhere", staged_ / "lib" / "dangling");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(fs::read_symlink(install_ / "lib" / "dangling"), "nowhere");

  // A second stage whose folder links back to itself: nothing is moved.
  const fs::path again = install_ / "_update" / "1.3.0";
  write_at(again / "lib" / "a.txt", "newer a");
  fs::create_symlink("..", again / "lib" / "up");
  write_at(backup_ / "left.txt", "left");
  const std::vector<std::string> args{"brisvale", "--finish-update", "1.3.0", "1"};
  EXPECT_EQ(staged_update::finish_from_args(args, again / "brisvale", timing_), 1);
  EXPECT_EQ(note(), "update to 1.3.0 not applied: Too many levels of symbolic links");
  EXPECT_EQ(read_file(install_ / "lib" / "a.txt"), "new a");
  EXPECT_EQ(read_file(again / "lib" / "a.txt"), "newer a");
  // The old backup was already cleared.
  EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(StagedInstall, a_failed_move_puts_everything_back_and_the_stage_can_be_finished_later) {
  // "conflict" is a file in the installation and a folder in the new version,
  // so installing conflict/inner.txt cannot create its folder. Whichever files
  // were moved before that (the listing order is the file system's), all of
  // them go back.
  write_at(install_ / "conflict", "a file");
  write_at(staged_ / "conflict" / "inner.txt", "inner");
  const auto install_before = tree(install_);
  const auto staged_before = tree(staged_);

  EXPECT_EQ(run({"reopen"}), 1);
  EXPECT_TRUE(note().starts_with("update to 1.2.0 not applied: swap failed: ")) << note();
  auto install_after = tree(install_);
  std::erase_if(install_after,
                [](const auto& entry) { return entry.first.starts_with("_update"); });
  std::map<std::string, std::string> install_expected = install_before;
  std::erase_if(install_expected,
                [](const auto& entry) { return entry.first.starts_with("_update"); });
  EXPECT_EQ(install_after, install_expected);
  EXPECT_EQ(tree(staged_), staged_before);
  EXPECT_FALSE(fs::exists(install_ / "old-started"));

  fs::remove(install_ / "conflict");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(read_file(install_ / "conflict" / "inner.txt"), "inner");
}

TEST_F(StagedInstall, whichever_move_fails_the_swap_is_undone_completely) {
  // Fails the n-th move (1, 2, 3 ...) on a fresh pair of trees until a run has
  // no move left to fail; every failed run must leave both trees as they were.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    build(dir_.path() / ("fault-" + std::to_string(n)));
    auto without_stage = [](std::map<std::string, std::string> files) {
      std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("_update/"); });
      return files;
    };
    const auto install_before = without_stage(tree(install_));
    const auto staged_before = tree(staged_);
    int moves = 0;
    const staged_update::Move failing_nth = [&](const fs::path& from, const fs::path& to,
                                                std::error_code& ec) {
      if (++moves == n) {
        ec = std::make_error_code(std::errc::io_error);
        return;
      }
      fs::rename(from, to, ec);
    };

    const Result<staged_update::Swapped> swapped =
        staged_update::swap(staged_, install_, backup_, failing_nth);
    if (swapped.has_value()) {
      // 1 stale file, 3 replaced files (2 moves each), 2 new files.
      EXPECT_EQ(n, 10);
      std::map<std::string, std::string> expected = installed_new();
      expected.erase("brisvale");
      auto installed = without_stage(tree(install_));
      installed.erase("brisvale");
      EXPECT_EQ(installed, expected);
      EXPECT_EQ(swapped->moved_away, std::vector<fs::path>{"resources/repomix/gone.js"});
      EXPECT_EQ(swapped->swapped.size(), 5U);
      break;
    }
    EXPECT_EQ(swapped.error(), "swap failed: Input/output error");
    EXPECT_EQ(without_stage(tree(install_)), install_before);
    EXPECT_EQ(tree(staged_), staged_before);
    ASSERT_LT(n, 20) << "the swap never completed";
  }
}

TEST_F(StagedInstall, a_reopened_version_that_ends_with_status_0_is_installed) {
  new_version_does(R"(echo "$PWD $#" > seen)");
  EXPECT_EQ(run({"reopen", "ignored"}), 0);
  // Started in the installation folder, without arguments.
  EXPECT_EQ(read_file(install_ / "seen"), install_.string() + " 0\n");
  EXPECT_EQ(read_file(install_ / "lib" / "a.txt"), "new a");
}

TEST_F(StagedInstall, a_version_still_running_when_the_watch_ends_keeps_running) {
  new_version_does(R"(echo $$ > pid; exec sleep 30)");
  // The watch's clock moves one poll per sleep, so 15 s pass without waiting
  // for them; each sleep also lets the real program get going.
  auto clock = std::chrono::steady_clock::time_point{};
  timing_.now = [&clock] { return clock; };
  timing_.poll = 200ms;
  timing_.watch = 15s;
  std::size_t polls = 0;
  timing_.sleep = [&](std::chrono::milliseconds wait) {
    if (wait == timing_.poll) {
      clock += wait;
      ++polls;
    }
    std::this_thread::sleep_for(1ms);
  };

  EXPECT_EQ(run({"reopen"}), 0);
  EXPECT_EQ(polls, 75U);
  ASSERT_TRUE(eventually([&] { return !read_file(install_ / "pid").empty(); }));
  const pid_t pid = std::stoi(read_file(install_ / "pid"));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the new version should still run";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(StagedInstall, a_reopened_version_that_fails_is_replaced_by_the_previous_one) {
  struct Case {
    std::string script;
    std::string reason;
  };
  const Case cases[] = {
      {"exit 1", "exited with exit status: 1"},
      {"kill -9 $$", "exited with signal: 9 (SIGKILL)"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    build(dir_.path() / std::to_string(++round));
    new_version_does(c.script);

    EXPECT_EQ(run({"reopen"}), 1);
    EXPECT_EQ(note(), "update to 1.2.0 not applied: new version failed to start (" + c.reason +
                          "); previous version restored");
    // The previous files are back and the previous version was started; a new
    // file without a previous copy stays, and the stage is gone.
    ASSERT_TRUE(eventually([&] { return fs::exists(install_ / "old-started"); }));
    auto installed = tree(install_);
    std::erase_if(installed, [](const auto& entry) {
      return entry.first.starts_with("_update/") || entry.first == "old-started";
    });
    EXPECT_EQ(installed,
              (std::map<std::string, std::string>{{"brisvale", "#!/bin/sh\ntouch old-started\n"},
                                                  {"keep.txt", "kept"},
                                                  {"lib/a.txt", "old a"},
                                                  {"lib/b.txt", "new b"},
                                                  {"resources/repomix/gone.js", "old gone"},
                                                  {"resources/repomix/shared.js", "old shared"},
                                                  {"sub/staged.ok", "inner marker"}}));
    EXPECT_FALSE(fs::exists(staged_));
  }
}

TEST(staged_update, finish_from_args) {
  // An executable that is not in a stage folder: <dir>/install/bin/brisvale.
  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;
    std::optional<std::string> note;  // written two levels above the executable
  };
  const Case cases[] = {
      {{"brisvale"}, std::nullopt, std::nullopt},
      {{"brisvale", "--autostart"}, std::nullopt, std::nullopt},
      {{"brisvale", "--mcp-stdio", "--finish-update"}, std::nullopt, std::nullopt},
      {{"brisvale", "--FINISH-UPDATE", "1.2.0", "7"}, std::nullopt, std::nullopt},
      // Malformed: exit 2 and no note.
      {{"brisvale", "--finish-update"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", ""}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "abc"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "4294967296"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "-1"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "+"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", " 7"}, 2, std::nullopt},
      // Well formed, but this executable is not in a stage folder.
      {{"brisvale", "--finish-update", "1.2.0", "4294967295"},
       1,
       "update to 1.2.0 not applied: not run from a stage folder"},
      {{"brisvale", "--finish-update", "1.2.0", "+7", "REOPEN"},
       1,
       "update to 1.2.0 not applied: not run from a stage folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test_support::TempDir dir("staged-update");
    fs::create_directories(dir.path() / "install" / "bin");
    const fs::path exe = dir.path() / "install" / "bin" / "brisvale";
    EXPECT_EQ(staged_update::finish_from_args(c.args, exe), c.code);
    const fs::path note = dir.path() / "install" / "last-error.txt";
    if (c.note) {
      EXPECT_EQ(read_file(note), *c.note);
    } else {
      EXPECT_FALSE(fs::exists(note));
    }
  }
}

TEST(staged_update, only_a_version_folder_inside_a_stage_folder_is_finished) {
  struct Case {
    fs::path exe;  // below the temporary folder
    std::string failure;
  };
  const Case cases[] = {
      {"install/_update/previous/brisvale", "not run from a stage folder"},
      {"install/_Update/1.2.0/brisvale", "not run from a stage folder"},
      {"install/_update/brisvale", "not run from a stage folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe.string());
    test_support::TempDir dir("staged-update");
    fs::create_directories(dir.path() / "install" / "_update" / "previous");
    fs::create_directories(dir.path() / "install" / "_Update" / "1.2.0");
    std::vector<std::chrono::milliseconds> slept;
    staged_update::Timing timing;
    timing.sleep = [&slept](std::chrono::milliseconds wait) { slept.push_back(wait); };
    EXPECT_EQ(staged_update::finish(dir.path() / c.exe, false, timing), error(c.failure));
    // Refused before the settle wait.
    EXPECT_TRUE(slept.empty());
  }
  EXPECT_EQ(staged_update::finish(fs::path("brisvale"), false), error("no stage folder"));
}

TEST(staged_update, an_unknown_executable_fails_without_a_note) {
  const std::vector<std::string> args = {"brisvale", "--finish-update", "1.2.0", "12"};
  EXPECT_EQ(staged_update::finish_from_args(args, std::nullopt), 1);
  EXPECT_EQ(staged_update::finish(std::nullopt, false), error("no stage folder"));
}

TEST(staged_update, names_of_the_executable) {
  EXPECT_EQ(staged_update::exe_name(fs::path("/opt/brisvale/brisvale")), "brisvale");
  EXPECT_EQ(staged_update::exe_name(fs::path("/opt/brisvale/\xff.bin")), "\xEF\xBF\xBD.bin");
  EXPECT_EQ(staged_update::exe_name(std::nullopt), "brisvale.exe");
  EXPECT_EQ(staged_update::exe_name(fs::path("/opt/brisvale/")), "brisvale.exe");
  EXPECT_EQ(staged_update::install_dir(), staged_update::running_exe()->parent_path());
}

TEST(staged_update, start_finish_hands_the_stage_its_command_line) {
  test_support::TempDir dir("staged-update");
  const fs::path install = dir.path() / "install";
  const fs::path exe = install / "_update" / "1.2.0" / "brisvale";
  write_script(exe, R"(echo "$PWD $*" > "$PWD/args.tmp"; mv "$PWD/args.tmp" "$PWD/args")");

  const Result<pid_t> started = staged_update::start_finish(exe, "1.2.0", 4321, true);
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(install / "args"); }));
  EXPECT_EQ(read_file(install / "args"), install.string() + " --finish-update 1.2.0 4321 reopen\n");
  ::waitpid(*started, nullptr, 0);

  EXPECT_EQ(staged_update::start_program(install / "absent", {}, install),
            error("No such file or directory"));
}

}  // namespace
