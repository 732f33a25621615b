// Waiting until a tab's agent program runs and takes input: real tabs whose
// shells run stand-in agents (found in the real process table), and real tabs
// looked at through a scripted process table where the timing of the agent's
// appearance matters. Limits are shortened; every limit is passed by a wide
// margin or not at all, so the outcome does not depend on the machine's speed.
#include "lumivar/send/readiness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "lumivar/send/fixtures.h"
#include "lumivar/term/state.h"

namespace {

using namespace std::chrono_literals;
using lumivar::ReadyTiming;
using send_test::Behaviour;
using send_test::Proc;
using send_test::StandIn;

// Short limits: fast polls, a short quiet spell and input waits.
ReadyTiming quick() {
  return {.start_limit = 20s,
          .no_child_limit = 8s,
          .settled = 5s,
          .input_limit = 20s,
          .late_input_limit = 3s,
          .quiet = 150ms,
          .start_poll = 20ms,
          .input_poll = 10ms};
}

class Readiness : public ::testing::Test {
 protected:
  void TearDown() override { state_.shutdown_all(); }

  // Scripted looks below `tab`: each entry lists the processes of one look.
  void script(const std::vector<std::vector<Proc>>& looks) {
    send_test::use_source(state_, std::make_unique<send_test::ScriptedSource>(looks, looks_));
  }

  send_test::Folder bin_;
  lumivar::LumivarState state_;
  std::shared_ptr<std::atomic<int>> looks_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(Readiness, a_shell_that_runs_nothing_gets_the_start_command_once) {
  StandIn agent(bin_.path, "codex");
  auto tab = send_test::add_tab(state_, "lumivar-plain", send_test::codex);
  ASSERT_NE(tab, nullptr);
  // The interactive shell is at its prompt.
  ASSERT_TRUE(send_test::eventually([&] { return tab->paste_on() && tab->quiet_for() > 300ms; }));

  auto found = lumivar::agent_in(state_, *tab, send_test::codex, agent.command(), false, quick());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->connector, send_test::codex);
  EXPECT_EQ(agent.starts(), 1);
  EXPECT_TRUE(tab->recent_output(4000).find(" " + agent.command()) != std::string::npos);

  // Asked again, the running program is found: nothing is typed.
  auto again = lumivar::agent_in(state_, *tab, send_test::codex, agent.command(), false, quick());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->pid, found->pid);
  EXPECT_EQ(agent.starts(), 1);
  EXPECT_EQ(agent.received(), "");
}

TEST_F(Readiness, the_program_found_is_answered_even_when_another_was_asked_for) {
  StandIn agent(bin_.path, "claude");
  auto tab = send_test::add_tab(state_, "lumivar-other", send_test::codex, agent.command());
  ASSERT_NE(tab, nullptr);
  auto found = lumivar::agent_in(state_, *tab, send_test::codex, "codex", true, quick());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->connector, send_test::claude);
}

TEST_F(Readiness, another_program_in_a_shell_tab_is_left_alone) {
  auto tab = send_test::add_tab(state_, "lumivar-busy", std::nullopt, "sleep 60");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] {
    return state_.with_processes([&](lumivar::term::ProcessTable& table) {
      return table.refresh_all().has_value() && lumivar::tool::has_children(table, *tab->pid());
    });
  }));
  EXPECT_EQ(lumivar::agent_in(state_, *tab, send_test::claude, "claude", false, quick()),
            std::unexpected(std::string(lumivar::other_program_text)));
}

TEST_F(Readiness, a_young_launched_tab_is_given_time_and_nothing_is_typed) {
  StandIn agent(bin_.path, "pi");
  // The launch starts the program only after a while (a sleep: a child).
  auto tab =
      send_test::add_tab(state_, "lumivar-young", send_test::pi, "sleep 0.5; " + agent.command());
  ASSERT_NE(tab, nullptr);
  auto found = lumivar::agent_in(state_, *tab, send_test::pi, agent.command(), true, quick());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(agent.starts(), 1);
  EXPECT_EQ(agent.received(), "");
}

TEST_F(Readiness, a_launched_tab_past_its_start_limit_counts_as_a_plain_shell) {
  StandIn agent(bin_.path, "pi");
  auto tab = send_test::add_tab(state_, "lumivar-old", send_test::pi);
  ASSERT_NE(tab, nullptr);
  ReadyTiming timing = quick();
  timing.start_limit = 1s;
  ASSERT_TRUE(send_test::eventually([&] {
    return std::chrono::steady_clock::now() - tab->started() > 1200ms && tab->paste_on();
  }));
  auto found = lumivar::agent_in(state_, *tab, send_test::pi, agent.command(), true, timing);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(agent.starts(), 1);
}

TEST_F(Readiness, a_launched_program_that_never_appears_did_not_start) {
  auto tab = send_test::add_tab(state_, "lumivar-never", send_test::codex, "true");
  ASSERT_NE(tab, nullptr);
  ReadyTiming timing = quick();
  timing.no_child_limit = 300ms;
  EXPECT_EQ(lumivar::agent_in(state_, *tab, send_test::codex, "codex", true, timing),
            std::unexpected(std::string("Codex didn't start; see its tab.")));
}

TEST_F(Readiness, without_any_child_the_short_start_limit_applies) {
  auto tab = send_test::add_tab(state_, "lumivar-s1", send_test::claude);
  ASSERT_NE(tab, nullptr);
  const pid_t root = *tab->pid();
  const Proc shell{root, 1, "bash", {"bash"}};
  const Proc agent{root + 100, root, "claude", {"claude"}};
  // The agent would appear only at the 1000th look, long after the short
  // limit but well before the long one.
  std::vector<std::vector<Proc>> looks(1000, {shell});
  looks.push_back({shell, agent});
  script(looks);
  ReadyTiming timing = quick();
  timing.start_poll = 5ms;
  timing.no_child_limit = 100ms;
  timing.start_limit = 60s;
  EXPECT_EQ(lumivar::agent_in(state_, *tab, send_test::claude, "claude", true, timing),
            std::unexpected(std::string("Claude Code didn't start; see its tab.")));
  EXPECT_LT(looks_->load(), 1000);
}

TEST_F(Readiness, with_a_child_the_wait_goes_on_past_the_short_limit) {
  auto tab = send_test::add_tab(state_, "lumivar-s2", send_test::claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] { return tab->paste_on(); }));
  const pid_t root = *tab->pid();
  const Proc shell{root, 1, "bash", {"bash"}};
  const Proc loader{root + 1, root, "node", {"node"}};
  const Proc agent{root + 2, root + 1, "node", {"node", "/x/@anthropic-ai/claude-code/cli.js"}};
  // 40 looks at 20 ms: past the 100 ms limit before the agent shows.
  std::vector<std::vector<Proc>> looks(40, {shell, loader});
  looks.push_back({shell, loader, agent});
  script(looks);
  ReadyTiming timing = quick();
  timing.no_child_limit = 100ms;
  timing.settled = 0ms;
  auto found = lumivar::agent_in(state_, *tab, send_test::claude, "claude", true, timing);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->pid, root + 2);
  EXPECT_EQ(found->connector, send_test::claude);
}

TEST_F(Readiness, an_agent_gone_at_the_last_look_has_ended) {
  auto tab = send_test::add_tab(state_, "lumivar-gone", send_test::claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] { return tab->paste_on(); }));
  const pid_t root = *tab->pid();
  const Proc shell{root, 1, "bash", {"bash"}};
  const Proc agent{root + 1, root, "claude", {"claude"}};
  script({{shell, agent}, {shell}});
  ReadyTiming timing = quick();
  timing.settled = 0ms;  // paste is on: no input wait
  EXPECT_EQ(lumivar::agent_in(state_, *tab, send_test::claude, "claude", true, timing),
            std::unexpected(std::string(lumivar::agent_gone_text)));
  EXPECT_EQ(looks_->load(), 2);
}

TEST_F(Readiness, a_fresh_program_without_bracketed_paste_is_still_starting) {
  StandIn agent(bin_.path, "claude", Behaviour{.paste = false});
  auto tab = send_test::add_tab(state_, "lumivar-nopaste", send_test::claude, agent.command());
  ASSERT_NE(tab, nullptr);
  ReadyTiming timing = quick();
  timing.input_limit = 300ms;
  EXPECT_EQ(lumivar::agent_in(state_, *tab, send_test::claude, agent.command(), true, timing),
            std::unexpected(std::string("Claude Code is still starting. Send again in a moment.")));
}

TEST_F(Readiness, a_settled_program_without_bracketed_paste_is_taken_after_the_short_wait) {
  StandIn agent(bin_.path, "claude", Behaviour{.paste = false});
  auto tab = send_test::add_tab(state_, "lumivar-settled", send_test::claude, agent.command());
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] { return agent.starts() == 1; }));
  ReadyTiming timing = quick();
  timing.settled = 0ms;
  timing.late_input_limit = 200ms;
  auto found = lumivar::agent_in(state_, *tab, send_test::claude, agent.command(), true, timing);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->connector, send_test::claude);
}

TEST_F(Readiness, reaction_is_output_after_the_moment) {
  auto tab = send_test::add_tab(state_, "lumivar-react", std::nullopt, "sleep 60");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(send_test::eventually([&] { return tab->quiet_for() > 200ms; }));
  // Output before the moment does not count.
  EXPECT_FALSE(lumivar::agent_reacted(*tab, std::chrono::steady_clock::now(), 200ms, 10ms));
  // Typed input echoes back: any output counts.
  const auto moment = std::chrono::steady_clock::now();
  ASSERT_TRUE(tab->write("x").has_value());
  EXPECT_TRUE(lumivar::agent_reacted(*tab, moment, 20s, 10ms));
}

}  // namespace
