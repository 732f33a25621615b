// Meeting ends on real terminal tabs: tabs on pseudo-terminals whose agent
// programs are stand-in scripts on a private PATH, named "claude", "codex" and
// "pi" so that the process-tree search takes them for the agents. A stand-in
// tab agent records its arguments and every line it reads, and exits on
// "/exit" or "/quit" (told to, it first asks for a permission as Claude Code
// does, or prints without end); run with "-p" (the compaction), it records its
// arguments, folder and agent variables and exits with a chosen status, or
// hangs with a child of its own when told to. The tab state and the recording
// desktop are shared states as the application registers them; the attached
// chats live in a real connected-folder store with the chat stores under a
// private HOME.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumivar/ending/ending.h"
#include "lumivar/sessions/attached_fixture.h"
#include "lumivar/term/session.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/stand_in.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace ending_test {

namespace fs = std::filesystem;
using lumivar::tool::Connector;

// The waits shortened so that a meeting end takes a fraction of a second.
inline lumivar::ending::Timing quick_timing() {
  return {.poll = std::chrono::milliseconds(20),
          .quiet = std::chrono::milliseconds(300),
          .quiet_cap = std::chrono::milliseconds(120'000),
          .enter_pause = std::chrono::milliseconds(50),
          .exit_limit = std::chrono::milliseconds(8'000)};
}

// The stand-in's script: `log` is the folder its records go to.
inline std::string stand_in_script(const fs::path& log, std::string_view name) {
  const std::string base = (log / name).string();
  return "if [ \"$1\" = \"-p\" ]; then\n"
         "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
         base +
         ".compact.args'\n"
         "  pwd > '" +
         base +
         ".compact.cwd'\n"
         "  env | grep '^CLAUDE' > '" +
         base +
         ".compact.env'\n"
         "  if [ -f '" +
         base +
         ".hang' ]; then\n"
         "    sleep 300 & echo $! > '" +
         base +
         ".grandchild'\n"
         "    wait\n"
         "  fi\n"
         "  code=0; [ -f '" +
         base + ".code' ] && code=$(cat '" + base +
         ".code')\n"
         "  exit $code\n"
         "fi\n"
         "printf '%s\\n' \"$*\" > '" +
         base +
         ".args'\n"
         "stty -icanon -echo\n"
         "echo " +
         std::string(name) +
         " ready\n"
         "if [ -f '" +
         base +
         ".asks' ]; then\n"
         "  printf 'Do you want to make this edit?\\n> 1. Yes\\n  2. No\\n'\n"
         "fi\n"
         "if [ -f '" +
         base +
         ".chatty' ]; then\n"
         "  while :; do echo tick; sleep 0.05; done\n"
         "fi\n"
         "while IFS= read -r line; do\n"
         "  printf '%s\\n' \"$line\" >> '" +
         base +
         ".input'\n"
         "  case \"$line\" in *\"/exit\"*|*\"/quit\"*) exit 0;; esac\n"
         "done\n";
}

class EndingTest : public lumivar::sessions::attached_test::AttachedStore {
 protected:
  void SetUp() override {
    AttachedStore::SetUp();
    for (const char* name : {"claude", "codex", "pi"}) {
      tool_test::write_script(bin_.path(), name, stand_in_script(log_.path(), name));
    }
    lumivar::tool::set_search_path_for_test(bin_.path().string() + ":/usr/bin:/bin");
    lumivar::ending::set_timing_for_test(quick_timing());
    states_->manage(std::static_pointer_cast<platform::desktop::Desktop>(desktop_));
    states_->manage(state_);
    desktop_->listen("lumivar:term-ended", [this](const platform::desktop::Event& e) {
      std::lock_guard lock(mutex_);
      ended_.push_back(e.payload_json);
    });
  }
  void TearDown() override {
    state_->shutdown_all();
    lumivar::ending::set_timing_for_test({});
    lumivar::tool::set_search_path_for_test("");
    AttachedStore::TearDown();
  }

  // A tab in the project folder: started with `agent` (its stand-in runs as
  // the tab's start line), or a plain shell tab running `line`.
  std::shared_ptr<lumivar::term::Session> open_tab(std::optional<Connector> agent,
                                                   std::optional<std::string> line = {},
                                                   std::string origin = "meeting-1") {
    if (agent && !line)
      line = "'" + (bin_.path() / lumivar::tool::program_name(*agent)).string() + "'";
    auto tab = lumivar::term::spawn({.id = "lumivar-tab-" + std::to_string(++tabs_),
                                     .shell = lumivar::shell::Shell::bash,
                                     .agent = agent,
                                     .line = std::move(line),
                                     .cwd = project_.path()});
    EXPECT_TRUE(tab.has_value()) << tab.error();
    if (!tab.has_value()) return nullptr;
    (*tab)->set_origin(std::move(origin));
    state_->add(*tab);
    return *tab;
  }

  // Whether the stand-in `name` is up (it printed its ready line).
  bool ready(const lumivar::term::Session& tab, std::string_view name) const {
    return tool_test::eventually([&] {
      return tab.recent_output(4000).find(std::string(name) + " ready") != std::string::npos;
    });
  }

  std::vector<std::string> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  bool saw_ended(const std::string& id) {
    return tool_test::eventually([&] {
      for (const std::string& e : ended()) {
        if (e == "\"" + id + "\"") return true;
      }
      return false;
    });
  }
  // Whether the tab's meeting-end thread has ended (its id left `ending`).
  bool ending_done(const std::string& id) {
    return tool_test::eventually([&] {
      if (!state_->begin_ending(id)) return false;
      state_->end_ending(id);
      return true;
    });
  }

  std::string record(std::string_view name) const {
    return test_support::read_file(log_.path() / std::string(name));
  }
  bool has_record(std::string_view name) const {
    return tool_test::eventually([&] { return fs::exists(log_.path() / std::string(name)); });
  }

  static bool process_gone(pid_t pid) {
    return tool_test::eventually([&] { return ::kill(pid, 0) != 0; });
  }

  test_support::TempDir bin_{"bv-ending-bin"};
  test_support::TempDir log_{"bv-ending-log"};
  test_support::TempDir project_{"bv-ending-project"};
  int tabs_ = 0;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_{
      platform::desktop::fake::create({})};
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<lumivar::LumivarState> state_ = std::make_shared<lumivar::LumivarState>();
  std::mutex mutex_;
  std::vector<std::string> ended_;  // guarded by mutex_
};

}  // namespace ending_test
