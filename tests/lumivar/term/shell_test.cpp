// Shells, quoting (round-tripped through the real bash), the commands a tab
// runs, the login shell's PATH (read from a real bash login shell) and the
// tabs' PATH.
#include "lumivar/term/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/env.h"
#include "core/json.h"
#include "lumivar/term/env_path.h"

namespace {

namespace fs = std::filesystem;
namespace sh = lumivar::shell;
namespace login = lumivar::env_path::login;
using sh::Shell;

// stat follows links, so a shell reached through a symbolic link counts, while a folder or a
// missing path gives false.
bool exists_file(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The two functions differ only for the PowerShell family: quote puts the call operator & in
// front, because PowerShell takes a quoted string at the start of a line as a value to print, not
// a program to run. quote_arg leaves it out.
TEST(shell_quote, quotes_per_family) {
  struct Case {
    Shell shell;
    std::string text;
    std::string quoted;
    std::string as_arg;
  };
  const Case cases[] = {
      {Shell::zsh, "it's", "'it'\\''s'", "'it'\\''s'"},
      {Shell::bash, "a b", "'a b'", "'a b'"},
      {Shell::gitbash, "", "''", "''"},
      {Shell::fish, "a\\b'c", "'a\\\\b\\'c'", "'a\\\\b\\'c'"},
      {Shell::pwsh, "O'Brien", "& 'O''Brien'", "'O''Brien'"},
      {Shell::powershell, "x", "& 'x'", "'x'"},
      {Shell::cmd, "a b", "\"a b\"", "\"a b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sh::quote(c.shell, c.text), c.quoted);
    EXPECT_EQ(sh::quote_arg(c.shell, c.text), c.as_arg);
  }
}

TEST(shell_quote, bash_reads_a_quoted_text_back_as_one_word) {
  const std::string hostile[] = {"plain",     "it's",      "$HOME `id` $(id)",
                                 "a\\b\"c'd", "new\nline", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
                                 "--",        "*",         "'''"};
  for (const std::string& text : hostile) {
    SCOPED_TRACE(text);
    // The quoted text is parsed by bash itself, as part of the -c line. printf %s adds no line end
    // and leaves backslashes in its argument alone, so the output can be compared byte for byte.
    core::child_process::Command cmd{.program = "/bin/bash",
                                     .args = {"-c", "printf %s " + sh::quote(Shell::bash, text)}};
    auto outcome = core::child_process::run(cmd, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->out, text);
  }
}

TEST(shell_command, runs_a_line_then_a_login_shell) {
  const core::env::FakeEnv without_lang;
  const core::env::FakeEnv with_lang{{"LANG", "C.UTF-8"}};
  auto plain = sh::command(Shell::bash, std::nullopt, without_lang);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->program, fs::path("/bin/bash"));
  EXPECT_EQ(plain->args, std::vector<std::string>{"-l"});
  // LANG is the one variable added, and only when the given environment lacks it; with_lang below
  // gets none.
  ASSERT_EQ(plain->env.size(), 1u);
  EXPECT_EQ(plain->env[0], (std::pair<std::string, std::string>{"LANG", "en_US.UTF-8"}));

  // The line runs first, then exec replaces that shell with a login shell, so the tab stays usable
  // after claude ends.
  auto line = sh::command(Shell::bash, std::string("claude"), with_lang);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->args, (std::vector<std::string>{"-l", "-c", "claude; exec '/bin/bash' -l"}));
  EXPECT_TRUE(line->env.empty());

  for (const Shell s : {Shell::powershell, Shell::pwsh, Shell::cmd, Shell::gitbash}) {
    auto none = sh::command(s, std::nullopt, without_lang);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), std::string(sh::label(s)) + " is not installed");
  }
}

// The expected shell is worked out from this machine, so the cases hold with or without zsh.
// /bin/sh is no shell on the list and gives the default, and /bin/zsh gives bash where zsh is
// missing.
TEST(shell_default, follows_shell_and_falls_back_to_an_installed_one) {
  const bool has_zsh = exists_file("/bin/zsh") || exists_file("/usr/bin/zsh");
  const Shell zsh_or_bash = has_zsh ? Shell::zsh : Shell::bash;
  struct Case {
    std::optional<std::string> shell_var;
    Shell expected;
  };
  const Case cases[] = {
      {std::nullopt, zsh_or_bash},          {"/bin/sh", zsh_or_bash},  {"zsh", zsh_or_bash},
      {"/usr/local/bin/bash", Shell::bash}, {"/bin/zsh", zsh_or_bash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell_var.value_or("(unset)"));
    core::env::FakeEnv env;
    if (c.shell_var) env.set("SHELL", *c.shell_var);
    EXPECT_EQ(sh::default_for_platform(env), c.expected);
  }
}

// bash is always expected and stands in the middle, so zsh brings a comma after itself and fish
// one before itself. Each combination is then valid JSON.
TEST(shell_list, offers_the_installed_shells_of_zsh_bash_and_fish_in_order) {
  std::string expected = "[";
  const bool zsh = exists_file("/bin/zsh") || exists_file("/usr/bin/zsh");
  if (zsh) expected += R"({"id":"zsh","name":"zsh"},)";
  expected += R"({"id":"bash","name":"bash"})";
  if (sh::program(Shell::fish)) expected += R"(,{"id":"fish","name":"fish"})";
  expected += "]";
  EXPECT_EQ(core::json::write(sh::available()), expected);
}

TEST(shell_json, reads_names_and_the_single_key_form) {
  EXPECT_EQ(core::json::read_text<Shell>(R"("bash")").value(), Shell::bash);
  EXPECT_EQ(core::json::read_text<Shell>(R"({"fish":null})").value(), Shell::fish);
  // A name outside the list must be an error that names the accepted ones, not a silent default.
  auto bad = core::json::read_text<Shell>(R"("tcsh")");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            "unknown variant `tcsh`, expected one of `powershell`, `pwsh`, `cmd`, `gitbash`, "
            "`zsh`, `bash`, `fish`");
}

TEST(on_path, finds_the_first_regular_file_in_absolute_folders) {
  // The process id in the name keeps test programs running at the same time out of each other's
  // folders.
  const fs::path dir = fs::temp_directory_path() / ("h5-onpath-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a" / "tool");  // a folder of that name is skipped
  fs::create_directories(dir / "b");
  // The file is empty and has no execute permission, so the search asks only for a regular file.
  std::ofstream(dir / "b" / "tool") << "";
  // The entries are tried in order: the relative one is passed over, a/tool is a folder, and
  // b/tool is the first match.
  const std::string path_value =
      "relative:" + (dir / "a").string() + ":" + (dir / "b").string() + ":/nonexistent";
  EXPECT_EQ(sh::on_path("tool", path_value), dir / "b" / "tool");
  EXPECT_EQ(sh::on_path("missing", path_value), std::nullopt);
  fs::remove_all(dir);
}

TEST(login_path, parses_between_the_last_two_markers) {
  const std::string m(login::marker);
  struct Case {
    std::string output;
    std::optional<std::string> path;
  };
  // In the second case four markers appear. The last two enclose " /new \n", which is trimmed to
  // /new, so /old and the noise between the pairs are ignored. A single marker or a blank value
  // between two gives no path.
  const Case cases[] = {
      {"Welcome\n" + m + "/usr/bin:/bin" + m + "\n", "/usr/bin:/bin"},
      {m + "/old" + m + " rc noise " + m + " /new \n" + m, "/new"},
      {"only " + m + "/usr/bin", std::nullopt},
      {m + "   " + m, std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(login::parse(c.output), c.path);
  }
}

TEST(login_path, shell_program_needs_an_absolute_regular_file) {
  // Unlike the default shell above, this fallback looks for zsh in /bin only.
  const std::string fallback = exists_file("/bin/zsh") ? "/bin/zsh" : "/bin/bash";
  EXPECT_EQ(login::shell_program(core::env::FakeEnv{}), fallback);
  EXPECT_EQ(login::shell_program(core::env::FakeEnv{{"SHELL", "bash"}}), fallback);
  EXPECT_EQ(login::shell_program(core::env::FakeEnv{{"SHELL", "/nonexistent/sh"}}), fallback);
  EXPECT_EQ(login::shell_program(core::env::FakeEnv{{"SHELL", "/bin/bash"}}), "/bin/bash");
}

TEST(login_path, a_real_login_shell_reports_its_path_past_chatty_start_files) {
  const fs::path home = fs::temp_directory_path() / ("h5-login-" + std::to_string(::getpid()));
  fs::create_directories(home);
  // A bash login shell reads this file from HOME. It prints before and after the export, so the
  // path has to be picked out of other output.
  std::ofstream(home / ".bash_profile")
      << "echo Welcome to the test\nexport PATH=\"/h5/login/bin:$PATH\"\necho bye\n";
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> old_home =
      std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  ::setenv("HOME", home.c_str(), 1);
  // The fake environment holds only SHELL; the start file is found through the HOME set in the
  // process itself.
  const std::optional<std::string> path = login::read(core::env::FakeEnv{{"SHELL", "/bin/bash"}});
  // HOME is put back and the folder removed before the checks, since a failing ASSERT leaves the
  // test at once.
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
  fs::remove_all(home);
  ASSERT_TRUE(path.has_value());
  // Only the beginning is compared, because the rest is whatever PATH the machine had.
  EXPECT_TRUE(path->starts_with("/h5/login/bin:")) << *path;
}

TEST(search_path, puts_the_login_path_first_and_drops_duplicates_and_relatives) {
  // /b/ and /b count as one folder and the first spelling is kept, so the second list adds only
  // /c. The relative bin and rel are dropped, and the well-known folders follow at the end.
  EXPECT_EQ(lumivar::env_path::merge("/a:/b/:bin", "/b:/c:rel", "/home/me"),
            "/a:/b/:/c:/home/me/.local/bin:/home/me/.pi/agent/bin:/home/me/.bun/bin:"
            "/home/me/.volta/bin:/home/me/.npm-global/bin:/home/me/.yarn/bin:"
            "/home/me/.claude/local:/opt/homebrew/bin:/usr/local/bin:/home/me/Library/pnpm");
  // No home folder: the home-based folders drop out.
  EXPECT_EQ(lumivar::env_path::merge(std::nullopt, "/usr/local/bin/", std::nullopt),
            "/usr/local/bin/:/opt/homebrew/bin");
}

TEST(login_path, a_cached_path_is_answered_at_once_and_a_failed_read_keeps_it) {
  login::store(std::string("/cached/bin"));
  EXPECT_EQ(login::path(), "/cached/bin");
  // Storing an empty result stands for a failed read and must not wipe the last good path.
  login::store(std::nullopt);
  EXPECT_EQ(login::path(), "/cached/bin");
  // 61 s old: still answered at once (a refresh runs in the background).
  login::age_cache_for_test(std::chrono::seconds(61));
  EXPECT_EQ(login::path(), "/cached/bin");
}

}  // namespace
