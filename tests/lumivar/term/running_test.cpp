// Which agent runs in each tab (lumivar_term_running), through its row in the
// application's command table, on real bash tabs whose children are real
// processes that look like agent programs: /bin/sleep started through a link
// named "claude", and /bin/sleep started with "codex" as its first argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/term/fixtures.h"
#include "lumivar/term/process_table.h"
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

std::string as_json_text(const std::string& text) { return "\"" + text + "\""; }

// The expected answer for these tab ids and values (JSON texts).
std::string running_answer(const std::map<std::string, std::string>& tabs) {
  std::string out = "json {";
  for (const auto& [id, value] : tabs) {
    if (out.size() > 6) out += ",";
    out += as_json_text(id) + ":" + value;
  }
  return out + "}";
}

class TermRunning : public term_test::TabCommandsTest {
 protected:
  std::string create_shell_tab() {
    return created_id(call("lumivar_term_create", R"({"shell":"bash","rows":24,"cols":80})"));
  }
  void type(const std::string& id, const std::string& line) {
    ASSERT_EQ(call("lumivar_term_write", R"({"id":)" + as_json_text(id) + R"(,"data":)" +
                                             as_json_text(line + "\\r") + "}"),
              "json null");
  }
};

TEST_F(TermRunning, no_tabs_answer_an_empty_object) {
  EXPECT_EQ(call("lumivar_term_running"), "json {}");
}

TEST_F(TermRunning, each_live_tab_maps_to_the_agent_below_its_shell_or_null) {
  Folder bin;
  fs::create_symlink("/bin/sleep", bin.path / "claude");
  const std::string with_claude = create_shell_tab();
  const std::string with_codex = create_shell_tab();
  const std::string plain = create_shell_tab();
  const std::string ended = create_shell_tab();
  ASSERT_FALSE(with_claude.empty());
  ASSERT_FALSE(with_codex.empty());
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(ended.empty());

  // A shell tab with no agent: null.
  EXPECT_TRUE(eventually([&] {
    return call("lumivar_term_running") ==
           running_answer(
               {{with_claude, "null"}, {with_codex, "null"}, {plain, "null"}, {ended, "null"}});
  }));

  type(with_claude, "'" + (bin.path / "claude").string() + "' 300");
  // A child shell that becomes sleep with "codex" as its first argument: a
  // grandchild of the tab's shell at most, named "sleep".
  type(with_codex, "bash -c 'exec -a codex /bin/sleep 300'");
  type(plain, "sleep 300");
  type(ended, "exit");
  std::shared_ptr<lumivar::term::Session> ended_tab = state_->get(ended).value();
  ASSERT_TRUE(eventually([&] { return ended_tab->exited(); }));

  const std::string expected = running_answer({{with_claude, R"({"kind":"claude"})"},
                                               {with_codex, R"({"kind":"codex"})"},
                                               {plain, "null"}});
  std::string last;
  EXPECT_TRUE(eventually([&] {
    last = call("lumivar_term_running");
    return last == expected;
  })) << last;
}

TEST_F(TermRunning, a_process_table_that_cannot_be_read_fails_the_check) {
  Folder missing;
  const fs::path proc = missing.path / "proc";
  state_->with_processes([&](lumivar::term::ProcessTable& table) {
    table.set_source(lumivar::term::proc_source(proc));
  });
  EXPECT_EQ(call("lumivar_term_running"),
            "reject agent check failed: " + proc.string() + ": No such file or directory");
}

}  // namespace
