// Compacting a meeting copy after its tab closed: the decision, the headless
// run of the stand-in Claude Code (its arguments, folder and environment, its
// exit status, being stopped or timing out with its own children), and the
// whole way from a meeting end, with two tabs on one copy and an exit during
// the run.
#include "lumivar/ending/compact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "auth/support/log_capture.h"
#include "lumivar/ending/fixtures.h"
#include "lumivar/term/lifecycle.h"

namespace ending_test {
namespace {

namespace agent_session = mode_files::agent_session;
namespace compact = lumivar::compact;
using lumivar::tool::ConnectorKind;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The copy is the session the tab ran, while attached_id is the chat it was copied from. A copy is
// due for compaction only when the stored attachment remembers copy_id.
constexpr std::string_view copy_id = "copy-chat-01";
constexpr std::string_view attached_id = "source-chat-1";
constexpr Connector claude_agent{ConnectorKind::claude};

TEST(compact_skip_reason, each_reason_in_its_order_and_the_due_copy) {
  // Together with the tab below and a large file, this row describes a copy that is due. Each case
  // then changes what it needs to.
  const agent_session::AttachedSession attached{.directory_id = "d1",
                                                .mode_id = "m1",
                                                .dir_path = "/work/p1",
                                                .agent = "claude",
                                                .session_id = std::string(attached_id),
                                                .title = "A chat",
                                                .fork = true,
                                                .copy_id = std::string(copy_id)};
  const compact::CopyTab tab{.directory_id = "d1",
                             .session_id = std::string(copy_id),
                             .folder = "/work/p1",
                             .is_private = false,
                             .agent = claude_agent};
  using Row = std::optional<agent_session::AttachedSession>;
  struct Case {
    std::string name;
    // Changes the three inputs in place: the stored attachment, the closed tab and the file size.
    // Resetting an optional stands for a chat that is detached or a file that isn't there.
    std::function<void(Row&, compact::CopyTab&, std::optional<std::uintmax_t>&)> change;
    std::optional<std::string> reason;
  };
  // "Detached comes first" breaks three conditions at once and expects the first reason alone. In
  // the row where the tab continued the attached chat, the tab's session and the remembered copy
  // agree, yet it is refused, because the user's own chat must not be compacted. The size limit is
  // exclusive: 1,048,576 bytes are small, 1,048,577 are due.
  const Case cases[] = {
      {"due", [](Row&, compact::CopyTab&, auto&) {}, std::nullopt},
      {"detached", [](Row& r, compact::CopyTab&, auto&) { r.reset(); }, "chat no longer attached"},
      {"detached comes first",
       [](Row& r, compact::CopyTab& t, auto& b) {
         r.reset();
         t.is_private = true;
         b.reset();
       },
       "chat no longer attached"},
      {"a Codex attachment", [](Row& r, compact::CopyTab&, auto&) { r->agent = "codex"; },
       "not a Claude chat"},
      {"a Pi tab", [](Row&, compact::CopyTab& t, auto&) { t.agent = {ConnectorKind::pi}; },
       "not a Claude chat"},
      {"private", [](Row&, compact::CopyTab& t, auto&) { t.is_private = true; }, "private chat"},
      {"fork off", [](Row& r, compact::CopyTab&, auto&) { r->fork = false; }, "not a meeting copy"},
      {"the tab continued the attached chat",
       [](Row& r, compact::CopyTab& t, auto&) {
         t.session_id = std::string(attached_id);
         r->copy_id = std::string(attached_id);
       },
       "not the remembered copy"},
      {"no copy remembered", [](Row& r, compact::CopyTab&, auto&) { r->copy_id.reset(); },
       "not the remembered copy"},
      {"another copy remembered",
       [](Row& r, compact::CopyTab&, auto&) { r->copy_id = "copy-chat-02"; },
       "not the remembered copy"},
      {"no file", [](Row&, compact::CopyTab&, auto& b) { b.reset(); }, "copy file not found"},
      {"exactly 1 MiB", [](Row&, compact::CopyTab&, auto& b) { b = 1'048'576; }, "copy is small"},
      {"empty", [](Row&, compact::CopyTab&, auto& b) { b = 0; }, "copy is small"},
      {"one byte over", [](Row&, compact::CopyTab&, auto& b) { b = 1'048'577; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so that no change leaks into the next one.
    Row row = attached;
    compact::CopyTab copy = tab;
    // Well above the 1 MiB limit, so size decides only where a case changes it.
    std::optional<std::uintmax_t> bytes = 2'000'000;
    c.change(row, copy, bytes);
    EXPECT_EQ(compact::skip_reason(row, copy, bytes), c.reason);
  }
}

// Fixture with a connected folder, an attached chat and its remembered copy. The tests add the
// copy's chat file and then call the compaction directly or reach it by ending a tab.
class compaction : public EndingTest {
 protected:
  void SetUp() override {
    EndingTest::SetUp();
    connect("d1", "m1", folder());
    // attach has to come before set_copy, because attaching again makes the store forget the
    // remembered copy.
    ASSERT_TRUE(agent_session::attach("d1", "claude", attached_id, "A chat", true).has_value());
    ASSERT_TRUE(agent_session::set_copy("d1", copy_id).has_value());
  }

  std::string folder() const { return project_.path().string(); }
  compact::CopyTab tab() const {
    return {.directory_id = "d1",
            .session_id = std::string(copy_id),
            .folder = folder(),
            .is_private = false,
            .agent = claude_agent};
  }

  // The copy's chat file with exactly `bytes` bytes.
  void copy_file(std::size_t bytes) {
    const std::string first = lumivar::sessions::fixtures::claude_user(folder(), "first");
    const std::string empty_last = lumivar::sessions::fixtures::claude_user(folder(), "");
    // The size of both lines with an empty second text, plus one line feed each. If that came to
    // 300, a file of 1,048,577 bytes would need 1,048,277 letters in the second text. The letter x
    // needs no escaping in JSON, so each one adds exactly one byte.
    const std::size_t fixed = first.size() + 1 + empty_last.size() + 1;
    ASSERT_GT(bytes, fixed);
    const std::string last =
        lumivar::sessions::fixtures::claude_user(folder(), std::string(bytes - fixed, 'x'));
    const fs::path file = stores_.claude_projects /
                          lumivar::sessions::project_folder_name(folder()) /
                          (std::string(copy_id) + ".jsonl");
    lumivar::sessions::fixtures::write_at(file, {first, last}, 1'000);
    // Guards the sum above: a change in how the fixture writes its lines would otherwise shift the
    // tests at the size limit unnoticed.
    ASSERT_EQ(fs::file_size(file), bytes);
  }

  compact::Considered consider(compact::Compactions& registry, compact::RunTiming timing = {}) {
    return compact::consider(registry, tab(), stores_, timing);
  }

  // The stand-in's children, once it has started the one it waits for.
  pid_t grandchild() {
    // Waits for the content as well as the file, since the record can exist before the process id
    // is in it. atoi gives 0 for an empty record, which is why callers check that the id is above
    // 1.
    EXPECT_TRUE(has_record("claude.grandchild"));
    EXPECT_TRUE(tool_test::eventually([&] { return !record("claude.grandchild").empty(); }));
    return static_cast<pid_t>(std::atoi(record("claude.grandchild").c_str()));
  }

  compact::Compactions registry_;
};

TEST_F(compaction, a_large_remembered_copy_is_compacted_by_claude_code_in_its_folder) {
  // One byte over the limit, the smallest copy that is compacted. The log below still says 1024
  // KB, because the division by 1024 drops the remainder.
  copy_file(1'048'577);
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODE_ENTRYPOINT", "cli", 1);
  // Taken before the run, so that messages of earlier tests don't count.
  const std::size_t mark = log_test::mark();
  const compact::Considered done = consider(registry_);
  ::unsetenv("CLAUDECODE");
  ::unsetenv("CLAUDE_CODE_ENTRYPOINT");

  // A run that took place has an outcome, no skip reason and no busy flag.
  EXPECT_EQ(done.skipped, std::nullopt);
  EXPECT_FALSE(done.busy);
  EXPECT_EQ(done.outcome, "finished (exit status: 0)");
  EXPECT_EQ(record("claude.compact.args"), "-p\n--resume\n" + std::string(copy_id) + "\n/compact " +
                                               std::string(compact::compact_instruction) + "\n");
  EXPECT_EQ(record("claude.compact.cwd"), folder() + "\n");
  // The two variables set above must not reach the child, so its record stays empty.
  EXPECT_EQ(record("claude.compact.env"), "");
  const auto lines = log_test::messages_since(mark, "lumivar: ");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "lumivar: compacting the meeting copy (1024 KB)");
  EXPECT_THAT(lines[1], ::testing::MatchesRegex(
                            "lumivar: meeting copy compaction finished \\(exit status: 0\\) after "
                            "[0-9]+\\.[0-9] s"));
  // With a wait of zero this passes only if the chat was already released when consider returned.
  EXPECT_TRUE(registry_.wait_free(copy_id, std::chrono::milliseconds(0)));
}

TEST_F(compaction, a_failing_run_is_only_reported) {
  copy_file(2'000'000);
  test_support::write_file(log_.path() / "claude.code", "3");
  EXPECT_EQ(consider(registry_).outcome, "finished (exit status: 3)");
}

TEST_F(compaction, what_the_store_and_the_file_say_now_decides) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> skipped;
  };
  // The tab's details are the same in all cases; the store or the file has changed since.
  // Attaching the same chat again is enough to drop the remembered copy, even though the copy's
  // file is still there.
  const Case cases[] = {
      {"exactly 1 MiB", [&] { copy_file(1'048'576); }, "copy is small"},
      {"no file", [] {}, "copy file not found"},
      {"detached since",
       [&] {
         copy_file(2'000'000);
         ASSERT_TRUE(agent_session::detach("d1").has_value());
       },
       "chat no longer attached"},
      {"attached again since",
       [&] {
         copy_file(2'000'000);
         ASSERT_TRUE(
             agent_session::attach("d1", "claude", attached_id, "A chat", true).has_value());
       },
       "not the remembered copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case left: the chat file goes, and the attachment and its copy are
    // set again.
    fs::remove_all(stores_.claude_projects);
    ASSERT_TRUE(agent_session::attach("d1", "claude", attached_id, "A chat", true).has_value());
    ASSERT_TRUE(agent_session::set_copy("d1", copy_id).has_value());
    c.arrange();
    const compact::Considered done = consider(registry_);
    EXPECT_EQ(done.skipped, c.skipped);
    EXPECT_EQ(done.outcome, std::nullopt);
  }
  // Checked once after the loop, so it covers all the cases: none of them started Claude Code.
  EXPECT_FALSE(fs::exists(log_.path() / "claude.compact.args"));
}

TEST_F(compaction, a_chat_whose_compaction_runs_is_not_compacted_twice) {
  copy_file(2'000'000);
  // Claims the chat as a run in progress would. The returned pointer isn't kept, and the chat
  // still counts as busy, so the claim lasts until the registry is told that the run is over.
  ASSERT_NE(registry_.begin(std::string(copy_id)), nullptr);
  const compact::Considered done = consider(registry_);
  EXPECT_TRUE(done.busy);
  EXPECT_EQ(done.outcome, std::nullopt);
  EXPECT_FALSE(fs::exists(log_.path() / "claude.compact.args"));
}

TEST_F(compaction, without_claude_code_nothing_starts) {
  copy_file(2'000'000);
  test_support::TempDir empty{"bv-ending-empty"};
  lumivar::tool::set_search_path_for_test(empty.path().string());
  EXPECT_EQ(consider(registry_).outcome, "not started: Claude Code isn't installed.");
  // The chat must be released even when nothing was started, or later compactions of it would be
  // turned away as busy.
  EXPECT_TRUE(registry_.wait_free(copy_id, std::chrono::milliseconds(0)));
}

TEST_F(compaction, a_stopped_or_overlong_run_is_killed_with_its_children) {
  test_support::write_file(log_.path() / "claude.hang", "");
  struct Case {
    std::string name;
    bool stop;
    std::string outcome;
  };
  const Case cases[] = {{"stopped", true, "stopped"}, {"timed out", false, "timed out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the second case could read the first one's process id and check a process that is
    // long gone.
    fs::remove(log_.path() / "claude.grandchild");
    const compact::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::string outcome;
    std::thread run([&] {
      outcome = compact::run(tab(), stop,
                             {.poll = std::chrono::milliseconds(20),
                              .limit = std::chrono::seconds(c.stop ? 3'600 : 1)});
    });
    // Waiting for the child first makes sure the run is under way before the flag is set.
    const pid_t child = grandchild();
    if (c.stop) stop->store(true);
    // Joined before any ASSERT that could leave the test, since destroying a joinable std::thread
    // ends the program. The join also makes it valid to read outcome here.
    run.join();
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_GT(child, 1);
    EXPECT_TRUE(process_gone(child));
  }
}

TEST_F(compaction, a_meeting_end_compacts_the_copy_its_tab_continued) {
  copy_file(2'000'000);
  const std::size_t mark = log_test::mark();
  auto tab_one = open_tab(claude_agent);
  ASSERT_NE(tab_one, nullptr);
  ASSERT_TRUE(ready(*tab_one, "claude"));
  // Tells the state which copy this tab ran; ending the tab leads to the compaction through it.
  state_->set_copy(tab_one->id(), tab());
  ASSERT_EQ(lumivar::ending::end(state_, desktop_, tab_one->id(), std::chrono::milliseconds(0)),
            lumivar::ending::Ending::closing);
  ASSERT_TRUE(saw_ended(tab_one->id()));
  // The compaction goes on after the tab has ended, so the log is polled for its last message.
  ASSERT_TRUE(tool_test::eventually([&] {
    return !log_test::messages_since(mark, "lumivar: meeting copy compaction finished").empty();
  }));
  EXPECT_THAT(record("claude.compact.args"), StartsWith("-p\n--resume\n" + std::string(copy_id)));
}

TEST_F(compaction, of_two_tabs_on_one_copy_only_the_last_closed_compacts_it) {
  copy_file(2'000'000);
  const std::size_t mark = log_test::mark();
  auto first = open_tab(claude_agent);
  auto second = open_tab(claude_agent);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(ready(*first, "claude"));
  ASSERT_TRUE(ready(*second, "claude"));
  state_->set_copy(first->id(), tab());
  state_->set_copy(second->id(), tab());

  // One after the other: the first tab's end must be seen before the second is closed, so that
  // there is a clear last one.
  for (const auto& closing : {first, second}) {
    ASSERT_EQ(lumivar::ending::end(state_, desktop_, closing->id(), std::chrono::milliseconds(0)),
              lumivar::ending::Ending::closing);
    ASSERT_TRUE(saw_ended(closing->id()));
  }
  ASSERT_TRUE(tool_test::eventually([&] {
    return !log_test::messages_since(mark, "lumivar: meeting copy compaction finished").empty();
  }));
  // Exactly one start for two closed tabs. With the check below, this also means that the first
  // close passes without a "not compacted" message.
  EXPECT_THAT(log_test::messages_since(mark, "lumivar: compacting the meeting copy"),
              ElementsAre(StartsWith("lumivar: compacting the meeting copy (")));
  EXPECT_TRUE(log_test::messages_since(mark, "lumivar: meeting copy not compacted").empty());
}

TEST_F(compaction, exit_stops_a_running_compaction_and_its_children) {
  copy_file(2'000'000);
  test_support::write_file(log_.path() / "claude.hang", "");
  const std::size_t mark = log_test::mark();
  auto tab_one = open_tab(claude_agent);
  ASSERT_NE(tab_one, nullptr);
  ASSERT_TRUE(ready(*tab_one, "claude"));
  state_->set_copy(tab_one->id(), tab());
  ASSERT_EQ(lumivar::ending::end(state_, desktop_, tab_one->id(), std::chrono::milliseconds(0)),
            lumivar::ending::Ending::closing);
  // The child's record shows that the compaction is really running before the exit is tried.
  const pid_t child = grandchild();
  ASSERT_GT(child, 1);

  lumivar::on_exit(*state_);
  // The stopped run must release the chat within the time given; only then is its child checked.
  EXPECT_TRUE(state_->compactions()->wait_free(copy_id, std::chrono::seconds(30)));
  EXPECT_TRUE(process_gone(child));
  // Polled, because the log message may come slightly after the chat is released. Exactly one is
  // expected.
  EXPECT_TRUE(tool_test::eventually([&] {
    return log_test::messages_since(mark, "lumivar: meeting copy compaction stopped after")
               .size() == 1;
  }));
}

}  // namespace
}  // namespace ending_test
