// The watcher that learns a Codex meeting copy's id, on a real store and a
// fixture Codex home, with a real terminal tab (bash on a pseudo-terminal) as
// the tab it watches for. Time is a manual clock whose sleeps let the test act
// "meanwhile": write the copy Codex would make, close the tab.
#include "lumivar/sessions/codex_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "lumivar/sessions/attached_fixture.h"
#include "lumivar/sessions/codex.h"
#include "lumivar/term/session.h"
#include "lumivar/tool/stand_in.h"

namespace lumivar::sessions {
namespace {

namespace agent_session = mode_files::agent_session;
using attached_test::AttachedStore;
using attached_test::p1;
using attached_test::source;
using mode_files_test::store_exec;
using ::testing::IsEmpty;

// A manual clock that, after each sleep, tells the test the whole seconds
// passed since it was made.
class SteppedClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return clock_.wall_now(); }
  core::clock::MonoTime monotonic_now() const override { return clock_.monotonic_now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    clock_.advance(duration);
    ++sleeps;
    if (after_sleep) {
      after_sleep(
          std::chrono::duration_cast<std::chrono::seconds>(clock_.monotonic_now() - start_));
    }
  }
  mutable int sleeps = 0;
  std::function<void(std::chrono::seconds)> after_sleep;

 private:
  mutable core::clock::ManualClock clock_;
  const core::clock::MonoTime start_ = clock_.monotonic_now();
};

class sessions_codex_copy : public AttachedStore {
 protected:
  void SetUp() override {
    AttachedStore::SetUp();
    connect("d1", "m1", std::string(p1));
    ASSERT_TRUE(agent_session::attach("d1", "codex", source, "A chat", true).has_value());
    codex_chat(source, p1, 1'000);
    codex_chat("older-chat-01", p1, 2'000);
    known_ = codex_chat_ids(p1);
    ASSERT_EQ(known_, (std::set<std::string>{std::string(source), "older-chat-01"}));
  }

  std::shared_ptr<term::Session> open_tab(std::optional<std::string> line = std::nullopt) {
    auto tab = term::spawn({.id = "lumivar-watched",
                            .shell = shell::Shell::bash,
                            .line = std::move(line),
                            .cwd = home_.path()});
    EXPECT_TRUE(tab.has_value()) << tab.error();
    return tab.has_value() ? *tab : nullptr;
  }

  void watch(const std::shared_ptr<term::Session>& tab) {
    remember_codex_copy("d1", std::string(p1), std::string(source), known_, tab,
                        {.clock = &clock_, .codex_home = stores_.codex_home});
  }

  std::set<std::string> known_;
  SteppedClock clock_;
};

TEST_F(sessions_codex_copy, the_new_chat_of_the_folder_is_remembered_once_codex_made_it) {
  auto tab = open_tab();
  ASSERT_NE(tab, nullptr);
  clock_.after_sleep = [&](std::chrono::seconds elapsed) {
    if (elapsed != std::chrono::seconds(10)) return;
    // Codex writes its copy; chats of other folders and changes to known
    // chats do not count.
    codex_chat("elsewhere-chat", "/work/p2", 9'000);
    codex_chat("older-chat-01", p1, 9'500);
    codex_chat("made-copy-001", p1, 5'000);
  };
  watch(tab);
  EXPECT_EQ(stored("d1")->copy_id, "made-copy-001");
  EXPECT_THAT(agent_session::meeting_copies(), ::testing::ElementsAre("made-copy-001"));
  // Looked at 0, 5 and 10 seconds.
  EXPECT_EQ(clock_.sleeps, 2);
}

TEST_F(sessions_codex_copy, a_tab_closed_meanwhile_stops_the_watch_at_its_next_look) {
  auto tab = open_tab();
  ASSERT_NE(tab, nullptr);
  clock_.after_sleep = [&](std::chrono::seconds elapsed) {
    if (elapsed != std::chrono::seconds(10)) return;
    // Closed as the tab commands close it: killed and let go.
    tab->kill();
    ASSERT_TRUE(tool_test::eventually([&] { return tab->exited(); }));
    tab.reset();
    codex_chat("made-copy-001", p1, 5'000);
  };
  watch(tab);
  EXPECT_EQ(stored("d1")->copy_id, std::nullopt);
  EXPECT_THAT(agent_session::meeting_copies(), IsEmpty());
  EXPECT_EQ(clock_.sleeps, 2);
}

TEST_F(sessions_codex_copy, a_tab_whose_child_has_exited_is_not_watched) {
  auto tab = open_tab("exit 0");
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(tool_test::eventually([&] { return tab->exited(); }));
  codex_chat("made-copy-001", p1, 5'000);
  watch(tab);
  EXPECT_EQ(stored("d1")->copy_id, std::nullopt);
  EXPECT_EQ(clock_.sleeps, 0);
}

TEST_F(sessions_codex_copy, the_watch_ends_after_nine_hundred_seconds) {
  auto tab = open_tab();
  ASSERT_NE(tab, nullptr);
  struct Case {
    std::chrono::seconds appears_at;
    std::optional<std::string> remembered;
    int sleeps;
  };
  // Looks every 5 s from 0 to 895 s: the last look finds a copy made by 895 s.
  const Case cases[] = {
      {std::chrono::seconds(895), "made-copy-001", 179},
      {std::chrono::seconds(900), std::nullopt, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appears_at.count());
    ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET copy_id = NULL").has_value());
    std::filesystem::remove(stores_.codex_home / "sessions" / "2025" / "01" / "02" /
                            "rollout-2025-01-02T00-00-00-made-copy-001.jsonl");
    SteppedClock clock;
    clock.after_sleep = [&](std::chrono::seconds elapsed) {
      if (elapsed == c.appears_at) codex_chat("made-copy-001", p1, 5'000);
    };
    remember_codex_copy("d1", std::string(p1), std::string(source), known_, tab,
                        {.clock = &clock, .codex_home = stores_.codex_home});
    EXPECT_EQ(stored("d1")->copy_id, c.remembered);
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
}

TEST_F(sessions_codex_copy, a_copy_the_store_refuses_ends_the_watch) {
  auto tab = open_tab();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_no_copy BEFORE UPDATE ON mode_agent_sessions "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .has_value());
  codex_chat("made-copy-001", p1, 5'000);
  watch(tab);
  EXPECT_EQ(stored("d1")->copy_id, std::nullopt);
  EXPECT_EQ(clock_.sleeps, 0);
}

}  // namespace
}  // namespace lumivar::sessions
