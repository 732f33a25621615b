// The tab commands as the interface calls them: through the application's rows
// (keys, kinds, answers as JSON or rejection texts), on the recording desktop,
// with real bash tabs; and sign-out, which ends every tab.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/fixtures.h"
#include "lumivar/term/lifecycle.h"
#include "lumivar/term/state.h"
#include "lumivar/term/tab_commands.h"
#include "lumivar/term/work_dir.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/lumivar_term.h"
#include "support/fake_desktop.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
using term_test::eventually;
using term_test::Folder;

// Drives the tab commands by name with JSON arguments and compares the complete answer text, "json
// ..." for a result or "reject ..." for an error. Tabs run real bash processes, so what a shell
// prints and when it ends is awaited with eventually, while changes to the tab list are checked
// straight after the call. The fixture collects the ended events beside the answers, and fake
// channels record the frames sent to a view. Sign-out, application exit and the removal of files
// from the work folder are tested through the same state or by direct calls.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The value of "id" in a create answer ("json {...}").
using term_test::created_id;

// Adds a record of "lumivar:term-ended" events to the shared fixture, so a test can check the
// event as well as the answer of a command.
class TermCommands : public term_test::TabCommandsTest {
 protected:
  void SetUp() override {
    TabCommandsTest::SetUp();
    // Registered before the test body runs, so no close made by a test is missed.
    desktop_->listen("lumivar:term-ended", [this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      ended_.push_back(e.payload_json);
    });
  }

  // Returns a copy made under the lock. Entries are raw JSON payloads, so a tab id appears with
  // its quotes.
  std::vector<std::string> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::string tail(const std::string& id) {
    return call("lumivar_term_tail", R"({"id":)" + quoted(id) + "}");
  }

  std::mutex mutex_;
  std::vector<std::string> ended_;  // guarded by mutex_
};

TEST_F(TermCommands, a_shell_tab_is_created_attached_typed_into_read_and_closed) {
  Folder work;
  const std::string created =
      call("lumivar_term_create", R"({"shell":"bash","cwd":)" + quoted(work.path.string()) +
                                      R"(,"origin":"meeting-1","rows":24,"cols":80})");
  const std::string id = created_id(created);
  // An assertion that stops the test, since the later calls need a valid id. The answer is printed
  // on failure because it may hold a rejection text instead.
  ASSERT_TRUE(id.starts_with("lumivar-")) << created;
  // 8 is the length of the "lumivar-" prefix.
  EXPECT_EQ(id.size(), 8u + 36u);
  // Compared as text, so the order of the fields matters too; a new field in the answer needs a
  // change here.
  EXPECT_EQ(created, "json " + std::string(R"({"id":")") + id +
                         R"(","shell":"bash","agent":null,"cwd":")" + work.path.string() +
                         R"(","exited":false,"title":null,"private":false,"origin":"meeting-1",)"
                         R"("notice":null})");
  // A list row is the create answer without its notice. The cut starts after the 5 characters of
  // "json " and ends before `,"notice"`, and "}]" closes the object and the list again.
  EXPECT_EQ(call("lumivar_term_list"),
            "json [" + created.substr(5, created.rfind(R"(,"notice")") - 5) + "}]");

  auto channel = std::make_shared<router_test::FakeChannel>(3);
  pd::Invocation attach = router_test::call(
      "lumivar_term_attach",
      R"({"id":)" + quoted(id) + R"(,"rows":30,"cols":100,"onOutput":{"__channel":3}})");
  // Only number 3, the one given in onOutput, yields a channel; any other number gets null.
  attach.open_channel = [&](std::uint64_t n) -> std::shared_ptr<pd::Channel> {
    return n == 3 ? channel : nullptr;
  };
  const std::string attached = answer(std::move(attach));
  EXPECT_TRUE(attached.starts_with(R"(json {"scrollback":)")) << attached;
  EXPECT_TRUE(attached.ends_with(R"("exited":false,"view":1})")) << attached;

  // The terminal echoes the typed line, which holds "$((6*7))". Only the shell's own output can
  // contain "W=42=", so finding it proves that the command ran.
  EXPECT_EQ(
      call("lumivar_term_write", R"({"id":)" + quoted(id) + R"(,"data":"echo W=$((6*7))=\r"})"),
      "json null");
  EXPECT_TRUE(eventually([&] {
    for (const std::string& sent : channel->sent()) {
      if (sent.find("W=42=") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_TRUE(channel->sent().front().starts_with(R"(json {"type":"data","data":)"));
  EXPECT_EQ(call("lumivar_term_write", R"({"id":)" + quoted(id) + R"(,"data":"stty size\r"})"),
            "json null");
  // stty prints rows, then columns. The tab was created with 24 by 80, so "30 100" shows that
  // attaching applied the size of the view.
  EXPECT_TRUE(eventually([&] { return tail(id).find("30 100") != std::string::npos; }));
  // 70000 is above 65535, the largest u16, so the call is rejected while its arguments are read.
  EXPECT_EQ(call("lumivar_term_resize", R"({"id":)" + quoted(id) + R"(,"rows":70000,"cols":1})"),
            "reject invalid args `rows` for command `lumivar_term_resize`: invalid value: "
            "integer `70000`, expected u16");

  EXPECT_EQ(call("lumivar_term_close", R"({"id":)" + quoted(id) + "}"), "json null");
  // Checked without waiting: the ended event must have been delivered by the time close answers.
  EXPECT_EQ(ended(), std::vector<std::string>{quoted(id)});
  EXPECT_EQ(tail(id), "reject this terminal tab is no longer open");
  EXPECT_EQ(call("lumivar_term_list"), "json []");
  // The closed tab's process ends: its view gets the exit frame.
  EXPECT_TRUE(eventually([&] { return channel->sent().back() == R"(json {"type":"exit"})"; }));
}

TEST_F(TermCommands, unknown_tabs_answer_as_each_command_says) {
  // The object is left open on purpose; each call appends its further fields and the closing
  // brace.
  const std::string ghost = R"({"id":"lumivar-ghost")";
  EXPECT_EQ(call("lumivar_term_close", ghost + "}"), "json null");
  // Closing an unknown tab still emits the ended event with the id it was given.
  EXPECT_EQ(ended(), std::vector<std::string>{R"("lumivar-ghost")"});
  EXPECT_EQ(call("lumivar_term_detach", ghost + R"(,"view":1})"), "json null");
  EXPECT_EQ(call("lumivar_term_tail", ghost + "}"), "reject this terminal tab is no longer open");
  EXPECT_EQ(call("lumivar_term_write", ghost + R"(,"data":"x"})"),
            "reject this terminal tab is no longer open");
  EXPECT_EQ(call("lumivar_term_resize", ghost + R"(,"rows":2,"cols":2})"),
            "reject this terminal tab is no longer open");
  pd::Invocation attach = router_test::call(
      "lumivar_term_attach", ghost + R"(,"rows":2,"cols":2,"onOutput":{"__channel":1}})");
  // The channel can be opened here, so the rejection comes from the missing tab and not from the
  // channel.
  attach.open_channel = [](std::uint64_t) { return std::make_shared<router_test::FakeChannel>(1); };
  EXPECT_EQ(answer(std::move(attach)), "reject this terminal tab is no longer open");
  EXPECT_EQ(call("lumivar_term_detach_all"), "json null");
  EXPECT_EQ(call("lumivar_term_shutdown"), "json null");
}

TEST_F(TermCommands, shells_on_this_machine) {
  EXPECT_EQ(call("lumivar_shells"), "json " + core::json::write(lumivar::shell::available()));
  // The bash row is expected only where /bin/bash exists, so the test also passes on a machine
  // without it.
  struct stat info {};
  if (::stat("/bin/bash", &info) == 0) {
    EXPECT_NE(call("lumivar_shells").find(R"({"id":"bash","name":"bash"})"), std::string::npos);
  }
}

TEST_F(TermCommands, detaching_by_view) {
  const std::string id =
      created_id(call("lumivar_term_create", R"({"shell":"bash","rows":24,"cols":80})"));
  ASSERT_FALSE(id.empty());
  // Indexes start at 0 and view numbers at 1, so channels[0] belongs to view 1 and channels[1] to
  // view 2.
  std::vector<std::shared_ptr<router_test::FakeChannel>> channels;
  auto attach = [&](std::uint64_t n) {
    auto channel = std::make_shared<router_test::FakeChannel>(n);
    channels.push_back(channel);
    pd::Invocation invocation = router_test::call(
        "lumivar_term_attach", R"({"id":)" + quoted(id) +
                                   R"(,"rows":24,"cols":80,"onOutput":{"__channel":)" +
                                   std::to_string(n) + "}}");
    invocation.open_channel = [channel](std::uint64_t) -> std::shared_ptr<pd::Channel> {
      return channel;
    };
    return answer(std::move(invocation));
  };
  EXPECT_TRUE(attach(1).ends_with(R"("view":1})"));
  EXPECT_TRUE(attach(2).ends_with(R"("view":2})"));
  EXPECT_EQ(call("lumivar_term_detach", R"({"id":)" + quoted(id) + R"(,"view":1})"), "json null");
  // The typed line holds "kept-$((1))" and only the output holds "kept-1", so the echo cannot
  // satisfy the wait. Waiting on the tail works with no view attached, as after detach_all.
  auto write_and_wait = [&](const std::string& marker) {
    EXPECT_EQ(call("lumivar_term_write",
                   R"({"id":)" + quoted(id) + R"(,"data":"echo )" + marker + R"(-$((1))\r"})"),
              "json null");
    EXPECT_TRUE(eventually([&] { return tail(id).find(marker + "-1") != std::string::npos; }));
  };
  auto got = [&](std::size_t index, const std::string& marker) {
    for (const std::string& sent : channels[index]->sent()) {
      if (sent.find(marker + "-1") != std::string::npos) return true;
    }
    return false;
  };
  write_and_wait("kept");
  EXPECT_TRUE(eventually([&] { return got(1, "kept"); }));
  // Looked at only after view 2 has the text, so that the absence is not just a matter of checking
  // too early.
  EXPECT_FALSE(got(0, "kept"));
  EXPECT_EQ(call("lumivar_term_detach_all"), "json null");
  write_and_wait("gone");
  EXPECT_FALSE(got(1, "gone"));
}

TEST_F(TermCommands, sign_out_ends_every_tab_and_shutdown_takes_them_all) {
  // Must come before the sign-out event is emitted below; the other tests in this fixture run
  // without it.
  lumivar::initialize(*desktop_, state_);
  const std::string a =
      created_id(call("lumivar_term_create", R"({"shell":"bash","rows":24,"cols":80})"));
  const std::string b =
      created_id(call("lumivar_term_create", R"({"shell":"bash","rows":24,"cols":80})"));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string listed = call("lumivar_term_list");
  EXPECT_LT(listed.find(a), listed.find(b));  // creation order
  // Holding the sessions keeps them alive after the state has dropped them, so exited() can still
  // be asked.
  std::shared_ptr<lumivar::term::Session> tab_a = state_->get(a).value();
  std::shared_ptr<lumivar::term::Session> tab_b = state_->get(b).value();
  // A "profiles" folder left in the work folder goes at sign-out.
  const fs::path work = lumivar::term::work_dir().value();
  fs::create_directories(work / "profiles" / "x");
  struct stat info {};
  ASSERT_EQ(::stat(work.c_str(), &info), 0);
  // The mask drops the file type bits. The work folder must be open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_TRUE(desktop_->emit("auth:logged_out", "null").has_value());
  // The list is empty as soon as the event has been emitted, but the shells and the profiles
  // folder go a little later, hence the waits that follow.
  EXPECT_EQ(call("lumivar_term_list"), "json []");
  EXPECT_TRUE(eventually([&] { return tab_a->exited() && tab_b->exited(); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(work / "profiles"); }));

  // Tabs can still be created after a sign-out, and shutdown then takes this one the same way.
  const std::string c =
      created_id(call("lumivar_term_create", R"({"shell":"bash","rows":24,"cols":80})"));
  std::shared_ptr<lumivar::term::Session> tab_c = state_->get(c).value();
  EXPECT_EQ(call("lumivar_term_shutdown"), "json null");
  EXPECT_EQ(call("lumivar_term_list"), "json []");
  EXPECT_TRUE(eventually([&] { return tab_c->exited(); }));
}

TEST(remove_meeting_files, retries_then_leaves_the_marker_for_the_next_start) {
  Folder work;
  fs::create_directories(work.path / "profiles" / "locked" / "inner");
  std::ofstream(work.path / "profiles" / "locked" / "inner" / "f") << "x";
  // A folder whose entries cannot be removed (unless running as root).
  ::chmod((work.path / "profiles" / "locked").c_str(), 0500);
  // Root is not bound by the 0500 mode, so the first attempt already succeeds there and no marker
  // is expected.
  const bool removable = ::geteuid() == 0;
  lumivar::remove_meeting_files(
      true, {.attempts = 3, .pause = std::chrono::milliseconds(1), .work_folder = work.path});
  // When the attempts are used up, "profiles.remove" stays behind as the sign that a removal is
  // still due.
  EXPECT_EQ(fs::exists(work.path / "profiles.remove"), !removable);
  ::chmod((work.path / "profiles" / "locked").c_str(), 0700);
  // With the write permission back, a second run clears both the folder and the marker.
  lumivar::remove_meeting_files(
      true, {.attempts = 3, .pause = std::chrono::milliseconds(1), .work_folder = work.path});
  EXPECT_FALSE(fs::exists(work.path / "profiles"));
  EXPECT_FALSE(fs::exists(work.path / "profiles.remove"));
}

TEST(remove_meeting_files, clears_the_meeting_data_in_every_clean_up) {
  // Both values of the flag run on a new folder. Meeting folders, prompts and CLAUDE.md go either
  // way, hooks stay either way, and profiles go only when the flag is true.
  for (const bool with_profiles : {false, true}) {
    SCOPED_TRACE(with_profiles);
    Folder work;
    fs::create_directories(work.path / "meeting-abc-ef09e0f4");
    std::ofstream(work.path / "meeting-abc-ef09e0f4" / "transcript.md") << "x";
    fs::create_directories(work.path / "prompts" / "d");
    std::ofstream(work.path / "CLAUDE.md") << "x";
    fs::create_directories(work.path / "hooks");
    fs::create_directories(work.path / "profiles");
    lumivar::remove_meeting_files(
        with_profiles,
        {.attempts = 1, .pause = std::chrono::milliseconds(1), .work_folder = work.path});
    EXPECT_FALSE(fs::exists(work.path / "meeting-abc-ef09e0f4"));
    EXPECT_FALSE(fs::exists(work.path / "prompts"));
    EXPECT_FALSE(fs::exists(work.path / "CLAUDE.md"));
    EXPECT_TRUE(fs::exists(work.path / "hooks"));
    EXPECT_EQ(fs::exists(work.path / "profiles"), !with_profiles);
  }
}

TEST_F(TermCommands, exit_removes_the_meeting_data_once) {
  const fs::path work = lumivar::term::work_dir().value();
  fs::create_directories(work / "meeting-x");
  std::ofstream(work / "AGENTS.md") << "x";
  fs::create_directories(work / "profiles");
  // Called directly and checked without waiting, so the removal must be finished when on_exit
  // returns.
  lumivar::on_exit(*state_);
  EXPECT_FALSE(fs::exists(work / "meeting-x"));
  EXPECT_FALSE(fs::exists(work / "AGENTS.md"));
  EXPECT_TRUE(fs::exists(work / "profiles"));  // only sign-out clears the profiles
}

}  // namespace
