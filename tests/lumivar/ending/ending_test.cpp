// The meeting end of agent tabs on real pseudo-terminals: the command through
// its row (as the command table holds it), keeping or closing a tab, what the
// agent program is sent, and the end of tabs that exited, were closed or never
// go quiet.
#include "lumivar/ending/ending.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "auth/support/log_capture.h"
#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/ending/fixtures.h"
#include "lumivar/term/commands.h"

namespace ending_test {
namespace {

using lumivar::ending::Ending;
using lumivar::tool::ConnectorKind;

struct EndRows {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_term_end", &lumivar::ending::lumivar_term_end>(
          ipc::injected, ipc::injected, ipc::key("id"), ipc::key("graceMs")),
  };
};
using Rows = ipc::Dispatcher<EndRows>;

constexpr Connector claude{ConnectorKind::claude};
constexpr Connector codex{ConnectorKind::codex};
constexpr Connector pi{ConnectorKind::pi};

class lumivar_term_end : public EndingTest {
 protected:
  void SetUp() override {
    EndingTest::SetUp();
    runtime_.start();
  }
  std::string end(const std::string& id, std::uint64_t grace_ms) {
    return call(R"({"id":")" + id + R"(","graceMs":)" + std::to_string(grace_ms) + "}");
  }
  std::string call(std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{states_, &runtime_};
    EXPECT_TRUE(
        Rows::route(router_test::call("lumivar_term_end", std::move(payload)), reply, context));
    return reply->wait();
  }
  // Types as the user would, through the write command.
  void type(const std::string& id, std::string data) {
    const auto written = lumivar::lumivar_term_write(state_, desktop_, id, std::move(data));
    ASSERT_TRUE(written.has_value()) << written.error();
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(lumivar_term_end, the_arguments_and_the_tab_must_be_there) {
  EXPECT_EQ(end("lumivar-missing", 0), "reject this terminal tab is no longer open");
  EXPECT_EQ(call(R"({"id":"lumivar-missing"})"),
            "reject command lumivar_term_end missing required key graceMs");
  EXPECT_THAT(
      call(R"({"id":"lumivar-missing","graceMs":-1})"),
      ::testing::StartsWith("reject invalid args `graceMs` for command `lumivar_term_end`"));
}

TEST_F(lumivar_term_end, a_shell_tab_without_an_agent_is_kept_and_loses_its_origin) {
  auto running = open_tab(std::nullopt);
  auto exited = open_tab(std::nullopt, "exit 0");
  ASSERT_NE(running, nullptr);
  ASSERT_NE(exited, nullptr);
  ASSERT_TRUE(tool_test::eventually([&] { return exited->exited(); }));
  for (const auto& tab : {running, exited}) {
    SCOPED_TRACE(tab->id());
    EXPECT_EQ(end(tab->id(), 0), R"(json "kept")");
    EXPECT_EQ(tab->info().origin, std::nullopt);
    // No meeting end runs: the tab is open and not ending.
    EXPECT_TRUE(state_->get(tab->id()).has_value());
    EXPECT_TRUE(ending_done(tab->id()));
  }
  EXPECT_TRUE(ended().empty());
}

TEST_F(lumivar_term_end, the_agent_is_asked_to_exit_and_the_tab_closes) {
  struct Case {
    Connector agent;
    std::string name;
    std::string sent;
  };
  const Case cases[] = {
      {claude, "claude", "\x15/exit\n"},
      {codex, "codex", "\x15/quit\n"},
      {pi, "pi", "\x15/quit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tab = open_tab(c.agent);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(ready(*tab, c.name));
    const lumivar::compact::CopyTab copy{.directory_id = "d1",
                                         .session_id = "copy-chat-01",
                                         .folder = project_.path().string(),
                                         .is_private = false,
                                         .agent = c.agent};
    state_->set_copy(tab->id(), copy);

    EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
    ASSERT_TRUE(saw_ended(tab->id()));
    EXPECT_EQ(record(c.name + ".input"), c.sent);
    EXPECT_FALSE(state_->get(tab->id()).has_value());
    EXPECT_EQ(state_->copy(tab->id()), std::nullopt);
    EXPECT_TRUE(ending_done(tab->id()));
  }
}

TEST_F(lumivar_term_end, an_agent_the_user_started_in_a_shell_tab_is_ended_too) {
  auto tab = open_tab(std::nullopt);
  ASSERT_NE(tab, nullptr);
  type(tab->id(), "'" + (bin_.path() / "codex").string() + "'\r");
  ASSERT_TRUE(ready(*tab, "codex"));
  EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
  ASSERT_TRUE(saw_ended(tab->id()));
  EXPECT_EQ(record("codex.input"), "\x15/quit\n");
}

TEST_F(lumivar_term_end, a_second_request_while_ending_starts_nothing_and_typing_keeps_the_tab) {
  struct Case {
    std::optional<Connector> started_with;
    std::optional<std::string> origin_after;
  };
  // A tab started with its agent keeps its origin; a shell tab running one
  // loses it.
  const Case cases[] = {{claude, "meeting-1"}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started_with ? "agent tab" : "shell tab");
    auto tab = open_tab(c.started_with);
    ASSERT_NE(tab, nullptr);
    if (!c.started_with) type(tab->id(), "'" + (bin_.path() / "claude").string() + "'\r");
    ASSERT_TRUE(ready(*tab, "claude"));
    const std::size_t mark = log_test::mark();
    const std::size_t ended_before = ended().size();

    EXPECT_EQ(end(tab->id(), 600'000), R"(json "closing")");
    EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
    // An arrow key is not typing; a letter is.
    type(tab->id(), "\x1b[A");
    type(tab->id(), "x");
    ASSERT_TRUE(ending_done(tab->id()));
    EXPECT_TRUE(state_->get(tab->id()).has_value());
    EXPECT_EQ(tab->info().origin, c.origin_after);
    EXPECT_THAT(
        log_test::messages_since(mark, "lumivar: " + tab->id()),
        ::testing::ElementsAre("lumivar: " + tab->id() + " kept open, the user typed in it"));
    EXPECT_EQ(ended().size(), ended_before);

    // A kept tab can be ended again.
    EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
    ASSERT_TRUE(saw_ended(tab->id()));
  }
}

// The grace period starts when the end is asked for, not when its thread gets
// to run: on a busy machine the user may type before the thread has started.
TEST_F(lumivar_term_end, typing_before_the_ending_thread_runs_keeps_the_tab) {
  auto tab = open_tab(claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(ready(*tab, "claude"));
  const lumivar::ending::Instant asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(state_->begin_ending(tab->id()));
  type(tab->id(), "x");
  lumivar::ending::meeting_end(state_, desktop_, tab->id(), asked, std::chrono::seconds(2), tab,
                               true, lumivar::ending::timing());
  EXPECT_TRUE(state_->get(tab->id()).has_value());
  EXPECT_TRUE(ending_done(tab->id()));
  EXPECT_TRUE(ended().empty());
}

TEST_F(lumivar_term_end, an_arrow_key_during_the_grace_period_does_not_keep_the_tab) {
  auto tab = open_tab(claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(ready(*tab, "claude"));
  EXPECT_EQ(end(tab->id(), 300), R"(json "closing")");
  type(tab->id(), "\x1b[B");
  ASSERT_TRUE(saw_ended(tab->id()));
}

TEST_F(lumivar_term_end, a_tab_that_exited_is_closed_at_once_without_typing) {
  auto tab = open_tab(claude, "exit 0");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(tool_test::eventually([&] { return tab->exited(); }));
  state_->set_copy(tab->id(), {.directory_id = "d1",
                               .session_id = "copy-chat-01",
                               .folder = project_.path().string(),
                               .is_private = false,
                               .agent = claude});
  const std::size_t mark = log_test::mark();
  EXPECT_EQ(end(tab->id(), 600'000), R"(json "closing")");
  ASSERT_TRUE(saw_ended(tab->id()));
  EXPECT_FALSE(fs::exists(log_.path() / "claude.input"));
  EXPECT_EQ(state_->copy(tab->id()), std::nullopt);
  // The copy was considered (the folder has no attachment).
  EXPECT_TRUE(tool_test::eventually([&] {
    return log_test::messages_since(mark, "lumivar: meeting copy not compacted: ") ==
           std::vector<std::string>{"lumivar: meeting copy not compacted: chat no longer attached"};
  }));
}

TEST_F(lumivar_term_end, a_tab_closed_during_the_waits_is_left_alone) {
  auto tab = open_tab(claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(ready(*tab, "claude"));
  EXPECT_EQ(end(tab->id(), 600'000), R"(json "closing")");
  lumivar::close(*state_, tab->id());
  ASSERT_TRUE(ending_done(tab->id()));
  EXPECT_FALSE(fs::exists(log_.path() / "claude.input"));
  EXPECT_TRUE(ended().empty());
}

TEST_F(lumivar_term_end, an_agent_asking_for_a_permission_is_closed_without_typing) {
  test_support::write_file(log_.path() / "claude.asks", "");
  auto tab = open_tab(claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(ready(*tab, "claude"));
  ASSERT_TRUE(tool_test::eventually(
      [&] { return tab->recent_output(4000).find("2. No") != std::string::npos; }));
  EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
  ASSERT_TRUE(saw_ended(tab->id()));
  EXPECT_FALSE(fs::exists(log_.path() / "claude.input"));
  EXPECT_FALSE(state_->get(tab->id()).has_value());
  EXPECT_TRUE(tool_test::eventually([&] { return tab->exited(); }));
}

TEST_F(lumivar_term_end, an_agent_that_never_goes_quiet_nor_exits_is_closed_anyway) {
  lumivar::ending::Timing timing = quick_timing();
  timing.quiet_cap = std::chrono::milliseconds(500);
  timing.exit_limit = std::chrono::milliseconds(300);
  lumivar::ending::set_timing_for_test(timing);
  test_support::write_file(log_.path() / "claude.chatty", "");
  auto tab = open_tab(claude);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(ready(*tab, "claude"));
  EXPECT_EQ(end(tab->id(), 0), R"(json "closing")");
  ASSERT_TRUE(saw_ended(tab->id()));
  EXPECT_FALSE(state_->get(tab->id()).has_value());
  EXPECT_TRUE(tool_test::eventually([&] { return tab->exited(); }));
}

}  // namespace
}  // namespace ending_test
