// Helpers for tests of sending context into agent tabs: stand-in agent programs
// (small perl scripts named claude, codex or pi, written into a private folder)
// that show a chosen screen, switch bracketed paste on or leave it off, record
// every byte they receive and answer each Enter with a line of output; real
// tabs on pseudo-terminals registered in a LumivarState; and a scripted process
// table whose processes change from one look to the next.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lumivar/term/connector.h"
#include "lumivar/term/fixtures.h"
#include "lumivar/term/process_table.h"
#include "lumivar/term/shell.h"
#include "lumivar/term/state.h"
#include "support/files.h"

namespace send_test {

using term_test::eventually;
using term_test::Folder;

inline constexpr lumivar::tool::Connector claude{lumivar::tool::ConnectorKind::claude};
inline constexpr lumivar::tool::Connector codex{lumivar::tool::ConnectorKind::codex};
inline constexpr lumivar::tool::Connector pi{lumivar::tool::ConnectorKind::pi};

// How a stand-in agent behaves.
struct Behaviour {
  // Printed once at start, before bracketed paste is switched on.
  std::string screen;
  bool paste = true;
  // Answer each received carriage return with "ok" and a line break.
  bool react = true;
  // Printed after each answered carriage return (a later screen).
  std::string after_enter;
};

// One stand-in agent program in `bin`: the script `bin/name`, the bytes it
// received in `bin/name.log`, one line per start in `bin/name.starts`.
class StandIn {
 public:
  StandIn(const std::filesystem::path& bin, std::string name, Behaviour behaviour = {})
      : path_(bin / name), name_(std::move(name)) {
    test_support::write_file(screen_file(), behaviour.screen);
    test_support::write_file(after_file(), behaviour.after_enter);
    // "--help" answers at once (the start line reads the help text); every
    // other run puts the terminal in raw mode so bytes arrive as typed.
    std::string script = R"(#!/usr/bin/perl
use strict;
use warnings;
my $me = $0;
if (grep { $_ eq '--help' } @ARGV) { print "Usage: $me [options]\n"; exit 0; }
sub slurp { my ($f) = @_; open(my $h, '<:raw', $f) or return ''; local $/; my $t = <$h>; return defined $t ? $t : ''; }
open(my $starts, '>>', "$me.starts") or die; print $starts "start @ARGV\n"; close $starts;
system('stty', 'raw', '-echo');
binmode(STDOUT, ':raw'); binmode(STDIN, ':raw');
$| = 1;
open(my $log, '>>:raw', "$me.log") or die;
select((select($log), $| = 1)[0]);
print slurp("$me.screen");
)";
    if (behaviour.paste) script += "print \"\\e[?2004h\";\n";
    script += "my $buf;\nwhile (sysread(STDIN, $buf, 4096)) {\n  print $log $buf;\n";
    if (behaviour.react) {
      script +=
          "  if (index($buf, \"\\r\") >= 0) { print \"ok\\r\\n\"; print slurp(\"$me.after\"); }\n";
    }
    script += "}\n";
    test_support::write_file(path_, script);
    ::chmod(path_.c_str(), 0755);
  }

  const std::filesystem::path& path() const { return path_; }
  // The start command: the program's full path, quoted for bash.
  std::string command() const { return "'" + path_.string() + "'"; }
  std::string received() const { return test_support::read_file(log_file()); }
  int starts() const {
    const std::string text = test_support::read_file(path_.string() + ".starts");
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
  }
  // Waits until the received bytes hold `needle`.
  bool received_has(std::string_view needle) const {
    return eventually([&] { return received().find(needle) != std::string::npos; });
  }
  void set_after_enter(std::string_view text) const {
    test_support::write_file(after_file(), text);
  }

 private:
  std::filesystem::path log_file() const { return path_.string() + ".log"; }
  std::filesystem::path screen_file() const { return path_.string() + ".screen"; }
  std::filesystem::path after_file() const { return path_.string() + ".after"; }
  std::filesystem::path path_;
  std::string name_;
};

// The tabs read a home folder of the test's own, where the agent work folder
// "~/.brisvale/lumivar" is made, and the machine's start files play no part.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("HOME", home_.path.c_str(), 1); }
  const std::filesystem::path& path() const { return home_.path; }

 private:
  Folder home_;
};
[[maybe_unused]] inline ::testing::Environment* const private_home =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);

// A bash tab registered in `state`: `line` runs first (then the tab stays at a
// prompt); `agent` is the tab's recorded agent program.
inline std::shared_ptr<lumivar::term::Session> add_tab(
    lumivar::LumivarState& state, std::string id,
    std::optional<lumivar::tool::Connector> agent = std::nullopt,
    std::optional<std::string> line = std::nullopt) {
  auto tab = lumivar::term::spawn({.id = std::move(id),
                                   .shell = lumivar::shell::Shell::bash,
                                   .agent = agent,
                                   .rows = 24,
                                   .cols = 80,
                                   .line = std::move(line),
                                   .cwd = std::nullopt,
                                   .is_private = false});
  EXPECT_TRUE(tab.has_value()) << tab.error();
  if (!tab.has_value()) return nullptr;
  state.add(*tab);
  return *tab;
}

// A process of a scripted table.
struct Proc {
  pid_t pid = 0;
  std::optional<pid_t> parent;
  std::string name;
  std::vector<std::string> arguments;
};

// A process table that answers its n-th listing from the n-th script entry
// (the last entry from then on), and counts the listings.
class ScriptedSource final : public lumivar::term::ProcessSource {
 public:
  ScriptedSource(std::vector<std::vector<Proc>> looks, std::shared_ptr<std::atomic<int>> count)
      : looks_(std::move(looks)), count_(std::move(count)) {}

  Result<std::vector<lumivar::term::Process>> list() override {
    const int n = count_->fetch_add(1);
    current_ = std::min(static_cast<std::size_t>(n), looks_.size() - 1);
    std::vector<lumivar::term::Process> out;
    for (const Proc& p : looks_[current_]) out.push_back({p.pid, p.parent, p.name, {}, false});
    return out;
  }
  std::optional<lumivar::term::Process> read(pid_t pid) override {
    for (const Proc& p : looks_[current_]) {
      if (p.pid == pid) return lumivar::term::Process{p.pid, p.parent, p.name, p.arguments, false};
    }
    return std::nullopt;
  }

 private:
  std::vector<std::vector<Proc>> looks_;
  std::shared_ptr<std::atomic<int>> count_;
  std::size_t current_ = 0;
};

// Counts the listings of the real process table (each look of a readiness wait
// lists once).
class CountingSource final : public lumivar::term::ProcessSource {
 public:
  explicit CountingSource(std::shared_ptr<std::atomic<int>> count)
      : real_(lumivar::term::proc_source()), count_(std::move(count)) {}
  Result<std::vector<lumivar::term::Process>> list() override {
    count_->fetch_add(1);
    return real_->list();
  }
  std::optional<lumivar::term::Process> read(pid_t pid) override { return real_->read(pid); }

 private:
  std::unique_ptr<lumivar::term::ProcessSource> real_;
  std::shared_ptr<std::atomic<int>> count_;
};

// Installs `source` as the state's process table source.
inline void use_source(lumivar::LumivarState& state,
                       std::unique_ptr<lumivar::term::ProcessSource> source) {
  state.with_processes(
      [&](lumivar::term::ProcessTable& table) { table.set_source(std::move(source)); });
}

}  // namespace send_test
