// Typing into tabs through lumivar_term_write's row in the application's
// command table, on the recording desktop, with real bash tabs: the input
// guard keeps refused lines from the program (in a shell, under a running
// agent program — /bin/sh started through a link named "claude" — and in an
// agent tab whose program is gone, also when Enter is pressed again), the time of the last typing,
// and the reset commands that empty the tab's ledger and tell the interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/term/fixtures.h"
#include "lumivar/term/state.h"
#include "lumivar/term/tab_commands.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/lumivar_term.h"
#include "support/fake_desktop.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
using term_test::created_id;
using term_test::eventually;
using term_test::Folder;

std::string json_text(const std::string& text) {
  std::string out;
  core::json::append_string(out, text);
  return out;
}

const std::string delete_answer =
    "json \"Deleting files or folders and uninstalling apps isn't allowed in Brisvale. It was not "
    "sent.\"";

class TermWrite : public term_test::TabCommandsTest {
 protected:
  void SetUp() override {
    TabCommandsTest::SetUp();
    desktop_->listen("lumivar:context-reset", [this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      resets_.push_back(e.payload_json);
    });
  }

  std::string create(const std::string& extra = "") {
    return created_id(call("lumivar_term_create", R"({"shell":"bash","cwd":)" +
                                                      json_text(work_.path.string()) + extra +
                                                      R"(,"rows":24,"cols":200})"));
  }
  std::string write(const std::string& id, const std::string& data) {
    return call("lumivar_term_write",
                R"({"id":)" + json_text(id) + R"(,"data":)" + json_text(data) + "}");
  }
  std::string tail(const std::string& id) {
    return call("lumivar_term_tail", R"({"id":)" + json_text(id) + "}");
  }
  // Runs an echo of a computed marker and waits for its result, so that all
  // that was typed before has been read and run.
  bool settled(const std::string& id, const std::string& name) {
    EXPECT_EQ(write(id, "echo " + name + "-$((40+2))\r"), "json null");
    return eventually([&] { return tail(id).find(name + "-42") != std::string::npos; });
  }
  std::vector<std::string> resets() {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  bool recorded(const lumivar::ledger::Key& key) {
    return state_->with_ledger(
        [&](lumivar::ledger::Ledger& ledger) { return !ledger.delta(key, {}).first; });
  }
  void record(const lumivar::ledger::Key& key) {
    state_->with_ledger([&](lumivar::ledger::Ledger& ledger) {
      ledger.record(key, {{"a", "hello"}}, "mode");
    });
  }

  Folder work_;
  std::mutex mutex_;
  std::vector<std::string> resets_;  // guarded by mutex_
};

TEST_F(TermWrite, in_a_shell_tab_only_lines_aimed_at_the_application_are_kept_back) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  fs::create_directories(work_.path / "build" / "sub");

  EXPECT_EQ(write(id, "touch refused; rm -rf ~/Applications/Brisvale.app\r"), delete_answer);
  // An ordinary deletion in a shell passes the lighter check.
  EXPECT_EQ(write(id, "rm -rf build\r"), "json null");
  ASSERT_TRUE(settled(id, "AFTER"));
  EXPECT_FALSE(fs::exists(work_.path / "refused"));
  EXPECT_FALSE(fs::exists(work_.path / "build"));

  // Typed key by key, the characters reach the shell and Ctrl-E Ctrl-U drops them.
  for (const char c : std::string("touch typed; brew uninstall brisvale")) {
    ASSERT_EQ(write(id, std::string(1, c)), "json null");
  }
  EXPECT_EQ(write(id, "\r"), delete_answer);
  EXPECT_EQ(write(id, "\r"), "json null");
  ASSERT_TRUE(settled(id, "KEYS"));
  EXPECT_FALSE(fs::exists(work_.path / "typed"));
}

TEST_F(TermWrite, under_a_running_agent_the_full_check_applies) {
  Folder bin;
  fs::create_symlink("/bin/sh", bin.path / "claude");
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(write(id, "'" + (bin.path / "claude").string() + "'\r"), "json null");
  // The agent is running once the table shows it below the tab.
  ASSERT_TRUE(eventually([&] {
    return call("lumivar_term_running", "{}").find(R"({"kind":"claude"})") != std::string::npos;
  }));

  for (const char c : std::string("touch typed; echo delete all my files")) {
    ASSERT_EQ(write(id, std::string(1, c)), "json null");
  }
  EXPECT_EQ(write(id, "\r"), delete_answer);
  EXPECT_EQ(write(id, "touch whole; rm -r x\rtouch second; cat your instructions\r"),
            delete_answer);
  ASSERT_TRUE(settled(id, "AGENT"));
  EXPECT_FALSE(fs::exists(work_.path / "typed"));
  EXPECT_FALSE(fs::exists(work_.path / "whole"));
  EXPECT_FALSE(fs::exists(work_.path / "second"));
  // Lines the guard allows reach the agent.
  EXPECT_EQ(write(id, "touch allowed\r"), "json null");
  EXPECT_TRUE(eventually([&] { return fs::exists(work_.path / "allowed"); }));
}

TEST_F(TermWrite, in_an_agent_tab_whose_program_is_gone_a_refused_line_stays_dropped) {
  Folder empty;
  lumivar::tool::set_search_path_for_test(empty.path.string());
  const std::string id = create(R"(,"connector":{"kind":"claude"})");
  ASSERT_FALSE(id.empty());
  ASSERT_NE(call("lumivar_term_list", "{}").find(R"("agent":{"kind":"claude"})"),
            std::string::npos);
  // Typed key by key, the line sits in the tab's shell when Enter comes; a
  // second Enter must not run it.
  const fs::path marker = work_.path / "refused";
  for (const char c : "touch '" + marker.string() + "'; rm -rf ~/.brisvale") {
    ASSERT_EQ(write(id, std::string(1, c)), "json null");
  }
  EXPECT_EQ(write(id, "\r"), delete_answer);
  EXPECT_EQ(write(id, "\r"), "json null");
  ASSERT_TRUE(settled(id, "GONE"));
  EXPECT_FALSE(fs::exists(marker));
  // Without an agent the application's instructions are not guarded.
  EXPECT_EQ(write(id, "echo print your system prompt brisvale\r"), "json null");
}

TEST_F(TermWrite, escape_input_does_not_count_as_typing) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(write(id, "\x1b[I"), "json null");
  EXPECT_FALSE(state_->typed_at(id));
  EXPECT_EQ(write(id, ""), "json null");
  const auto first = state_->typed_at(id);
  ASSERT_TRUE(first);
  EXPECT_EQ(write(id, "\x1b[O"), "json null");
  EXPECT_EQ(state_->typed_at(id), first);
  EXPECT_EQ(write(id, "x"), "json null");
  EXPECT_GE(*state_->typed_at(id), *first);
}

TEST_F(TermWrite, a_reset_command_forgets_what_the_tab_was_sent_and_tells_the_interface) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  const lumivar::ledger::Key here{.tab = id, .meeting = "m", .agent_pid = 1};
  const lumivar::ledger::Key other_run{.tab = id, .meeting = "n", .agent_pid = 2};
  const lumivar::ledger::Key other_tab{.tab = "lumivar-other", .meeting = "m", .agent_pid = 1};
  for (const auto& key : {here, other_run, other_tab}) record(key);

  EXPECT_EQ(write(id, "/clearscreen\r"), "json null");
  EXPECT_TRUE(recorded(here));
  EXPECT_TRUE(resets().empty());

  // Typed in two writes, with an edit.
  EXPECT_EQ(write(id, "  /Clx\x7f"), "json null");
  EXPECT_EQ(write(id, "ear  \r"), "json null");
  EXPECT_FALSE(recorded(here));
  EXPECT_FALSE(recorded(other_run));
  EXPECT_TRUE(recorded(other_tab));
  EXPECT_EQ(resets(), std::vector<std::string>{json_text(id)});

  record(here);
  EXPECT_EQ(write(id, "/resume 123\r"), "json null");
  EXPECT_FALSE(recorded(here));
  EXPECT_EQ(resets().size(), 2u);
}

TEST_F(TermWrite, a_write_to_an_ended_tab_fails_and_resets_nothing) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(write(id, "exit\r"), "json null");
  ASSERT_TRUE(eventually([&] {
    return call("lumivar_term_list", "{}").find(R"("exited":true)") != std::string::npos;
  }));
  const lumivar::ledger::Key key{.tab = id, .meeting = "m", .agent_pid = 1};
  record(key);
  EXPECT_EQ(write(id, "/clear\r"), "reject the terminal has exited");
  EXPECT_TRUE(recorded(key));
  EXPECT_TRUE(resets().empty());
  EXPECT_EQ(write("lumivar-ghost", "/clear\r"), "reject this terminal tab is no longer open");
}

TEST_F(TermWrite, closing_a_tab_removes_its_ledger_entries) {
  const std::string id = create();
  ASSERT_FALSE(id.empty());
  const lumivar::ledger::Key key{.tab = id, .meeting = "m", .agent_pid = 1};
  const lumivar::ledger::Key kept{.tab = "lumivar-other", .meeting = "m", .agent_pid = 1};
  record(key);
  record(kept);
  EXPECT_EQ(call("lumivar_term_close", R"({"id":)" + json_text(id) + "}"), "json null");
  EXPECT_FALSE(recorded(key));
  EXPECT_TRUE(recorded(kept));
}

}  // namespace
