// The four journal commands as the interface calls them, through a router table
// of their own rows.
#include "meeting_context/commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "journal_world.h"
#include "platform/desktop/state_registry.h"

namespace {

namespace commands = meeting_context::commands;

// The first argument of each command is injected from the registry that JournalRouter fills, so no
// payload carries it. Append and read take one object under "input", while end and restore read
// their fields straight from the payload's top level.
struct JournalCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"append_meeting_context_journal", &commands::append_meeting_context_journal>(
          ipc::injected, ipc::key("input")),
      ipc::async<"read_meeting_context_delta", &commands::read_meeting_context_delta>(
          ipc::injected, ipc::key("input")),
      ipc::async<"end_meeting_context_journal", &commands::end_meeting_context_journal>(
          ipc::injected, ipc::key("meetingId"), ipc::key("journalId"), ipc::key("resumeState")),
      ipc::async<"restore_meeting_context_journal", &commands::restore_meeting_context_journal>(
          ipc::injected, ipc::key("meetingId"), ipc::key("journalId")),
  };
};

// Runs the command rows on a runtime of its own and turns the asynchronous reply into a plain
// string a test can compare.
class JournalRouter {
 public:
  explicit JournalRouter(journal_test::World& world) {
    // All four rows are asynchronous and call() blocks on their reply, so the runtime has to be
    // running before the first command goes in.
    runtime_.start();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(world.state);
    handler_ = ipc::router::make_invoke_handler_for<JournalCommands>(
        {.states = states, .runtime = &runtime_});
  }
  // Stopping and joining here, before any member is destroyed, means no worker still runs a
  // command while the handler goes away.
  ~JournalRouter() {
    runtime_.stop();
    runtime_.join();
  }
  // Blocks until the reply arrives. The text starts with "json " and the result when the command
  // succeeds, or "reject " and the message when it refuses.
  std::string call(std::string command, std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }

 private:
  // Declared before handler_, which is given a pointer to it: members are destroyed in reverse
  // order, so the runtime outlives the handler.
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-journal"}};
  platform::desktop::InvokeHandler handler_;
};

TEST(journal_commands, append_read_end_and_restore) {
  journal_test::World world;
  world.add_card("m1");
  JournalRouter router(world);
  const std::string appended = router.call(
      "append_meeting_context_journal",
      R"({"input":{"meetingId":"m1","journalId":"j1","events":[{"source":"transcript_final",)"
      R"("eventId":"e1","timestamp":5,"content":"hi"}]}})");
  // No context kind is sent, and the start offset of 239 is the length of the live meeting header:
  // the first record begins right behind it.
  ASSERT_TRUE(
      appended.starts_with(R"(json {"revision":1,"accepted":1,"dropped":0,"startOffset":239,)"))
      << appended;
  const std::string read =
      router.call("read_meeting_context_delta",
                  R"({"input":{"meetingId":"m1","journalId":"j1","fromOffset":239,"maxBytes":9}})");
  // Nine bytes from offset 239 are exactly "## Record". The comparison stops after 46 characters,
  // inside the next key, so the values that follow are left open here.
  EXPECT_EQ(read.substr(0, 46), R"(json {"revision":1,"text":"## Record","nextOff)");
  EXPECT_EQ(router.call("end_meeting_context_journal", R"({"meetingId":"m1","journalId":"j1"})"),
            "json null");
  // A router registers world.state when it is built, so a second one is needed to reach the state
  // that exists after the restart.
  world.restart();
  JournalRouter restarted(world);
  EXPECT_EQ(
      restarted.call("restore_meeting_context_journal", R"({"meetingId":"m1","journalId":"j1"})"),
      "json null");
  // The positional form of the same input: meeting, journal, context kind, events. Revision 2
  // shows that the restored journal goes on counting from the first append instead of starting
  // again.
  EXPECT_TRUE(restarted
                  .call("append_meeting_context_journal",
                        R"({"input":["m1","j1","live_meeting",[["usage","e2",6,"u",null,null]]]})")
                  .starts_with(R"(json {"revision":2,)"));
}

TEST(journal_commands, refusals) {
  journal_test::World world;
  JournalRouter router(world);
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;
  };
  const std::string long_id(129, 'm');
  // The last case passes the id checks and is refused only because nothing has been appended to
  // that journal.
  const Case cases[] = {
      {"end_meeting_context_journal", R"({"meetingId":")" + long_id + R"(","journalId":"j"})",
       "reject meeting context meeting id is invalid"},
      {"end_meeting_context_journal", R"({"meetingId":"m","journalId":"j 1"})",
       "reject meeting context journal id is invalid"},
      {"restore_meeting_context_journal", R"({"meetingId":"m","journalId":"a:b"})",
       "reject meeting context journal id is invalid"},
      {"read_meeting_context_delta",
       R"({"input":{"meetingId":"m","journalId":"a:b","fromOffset":0}})",
       "reject meeting context journal id is invalid"},
      {"append_meeting_context_journal",
       R"({"input":{"meetingId":"m","journalId":"j","events":[]}})",
       "reject meeting context requires 1 to 128 events"},
      {"read_meeting_context_delta",
       R"({"input":{"meetingId":"m","journalId":"j","fromOffset":0}})",
       "reject meeting context is unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.payload);
    EXPECT_EQ(router.call(c.command, c.payload), c.answer);
  }
  // The event list is empty too, yet the answer is not the one about 1 to 128 events: a null
  // contextKind already fails while the arguments are read. Leaving the key out is accepted.
  EXPECT_TRUE(
      router
          .call("append_meeting_context_journal",
                R"({"input":{"meetingId":"m","journalId":"j","contextKind":null,"events":[]}})")
          .starts_with("reject invalid args"));
}

// The payloads are well formed, so the refusal can come only from the missing user. The read would
// otherwise be told that the context is unavailable, which shows that the sign-in check comes
// before the journal is looked up.
TEST(journal_commands, every_command_needs_a_signed_in_user) {
  journal_test::World world;
  world.db.sign_out();
  JournalRouter router(world);
  const std::pair<std::string, std::string> calls[] = {
      {"append_meeting_context_journal",
       R"({"input":{"meetingId":"m","journalId":"j","events":[["usage","e",1,"x",null,null]]}})"},
      {"read_meeting_context_delta",
       R"({"input":{"meetingId":"m","journalId":"j","fromOffset":0}})"},
      {"end_meeting_context_journal", R"({"meetingId":"m","journalId":"j"})"},
      {"restore_meeting_context_journal", R"({"meetingId":"m","journalId":"j"})"},
  };
  for (const auto& [command, payload] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(router.call(command, payload), "reject Unauthorized");
  }
}

}  // namespace
