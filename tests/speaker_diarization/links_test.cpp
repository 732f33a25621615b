// Voice-to-person links against a real user database (the user database
// fakes: a temporary profile, a signed-in user): written at once, queued
// while the meeting card is missing, retried, settled; and the two commands
// through a router table of their own.
#include "speaker_diarization/links.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/runtime.h"
#include "db/user_db/connection.h"
#include "db/user_db/user_db_fixture.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "platform/desktop/state_registry.h"
#include "router_fixture.h"
#include "speaker_diarization/commands.h"

namespace diar_links_test {

namespace sd = speaker_diarization;
namespace links = speaker_diarization::links;

// A signed-in user whose database knows the person "A"; cards are added by
// the test.
struct LinkWorld {
  // The queue of pending links is reached through free functions and outlives this object, so it
  // is emptied on both ends to keep one test's links out of the next.
  LinkWorld() {
    links::clear_pending();
    fake.sign_in("u1", "k");
    // The deleter does nothing because the fake owns the host; a normal shared_ptr would delete an
    // object it did not allocate.
    handle.host = std::shared_ptr<const db::user_db::host::Host>(
        &fake.host(), [](const db::user_db::host::Host*) {});
    handle.clock = &fake.clock();
    exec(
        "INSERT INTO speakers(id, name, embedding, created_at, updated_at) VALUES "
        "('A', 'Ann', '', 1, 1)");
  }
  ~LinkWorld() { links::clear_pending(); }
  // Each call opens the user's database anew. A failing ASSERT returns from this helper only, so
  // the test itself runs on after the failure is recorded.
  void exec(const std::string& sql) {
    auto opened = db::user_db::connection::prepare_and_open(fake.host());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const Status status = opened->connection.exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }
  void add_card(const std::string& id) {
    exec("INSERT INTO conversations(id, title, created_at, updated_at) VALUES ('" + id +
         "', 't', 1, 1)");
  }
  // A database that cannot be opened gives a marker text, so the caller's comparison fails with a
  // readable value.
  std::string text(const std::string& sql) {
    auto opened = db::user_db::connection::prepare_and_open(fake.host());
    if (!opened.has_value()) return "(no db)";
    return user_db_test::query_text(opened->connection, sql);
  }
  // The coalesce around the subquery turns a missing row into '(none)', so a link that was not
  // written still yields text to compare.
  std::string linked(const std::string& card, const std::string& voice) {
    return text(
        "SELECT coalesce((SELECT speaker_id FROM meeting_cluster_speakers WHERE "
        "conversation_id = '" +
        card + "' AND cluster_id = '" + voice + "'), '(none)')");
  }
  // Declared before the handle, which points into it, so that it is destroyed after the handle.
  user_db_test::FakeHost fake;
  sd::AppHandle handle;
};

// The prefix matches the linked, queued and dropped lines alike. A test that compares the full
// list thus also proves that none of the other kinds was logged.
std::vector<std::string> link_lines(std::size_t mark) {
  return log_test::messages_since(mark, "[Diarization] identity_link");
}

// With the card present the write succeeds on the first try, is marked via=direct and never
// touches the queue.
TEST(diarization_links, a_link_to_an_existing_card_is_written_at_once) {
  LinkWorld world;
  world.add_card("c1");
  const std::size_t mark = log_test::mark();
  links::link_or_queue(world.handle, "c1", "A", "R2");
  EXPECT_EQ(link_lines(mark), std::vector<std::string>{"[Diarization] identity_linked "
                                                       "cluster=R2 conversation=c1 ok=true "
                                                       "via=direct"});
  EXPECT_EQ(world.linked("c1", "R2"), "A");
  EXPECT_FALSE(links::has_pending());
}

// Meeting and voice together identify an entry. R2 and R3 are queued with one attempt each, the
// retry raises both to 2, and queuing R2 again moves it behind R3 with its count back at 1.
TEST(diarization_links, a_missing_card_queues_the_link_once_per_meeting_and_voice) {
  LinkWorld world;
  const std::size_t mark = log_test::mark();
  links::link_or_queue(world.handle, "c9", "A", "R2");
  links::link_or_queue(world.handle, "c9", "A", "R3");
  links::reconcile(world.handle, false);  // both stay, their attempts at 2
  links::link_or_queue(world.handle, "c9", "A", "R2");
  ASSERT_TRUE(links::has_pending());
  const auto queued = links::pending();
  ASSERT_EQ(queued.size(), 2u);
  // The second recognition of R2 replaced the first, at the end, counting afresh.
  EXPECT_EQ(queued[0].cluster_id, "R3");
  EXPECT_EQ(queued[0].attempts, 2u);
  EXPECT_EQ(queued[1].cluster_id, "R2");
  EXPECT_EQ(queued[1].attempts, 1u);
  // Only the first line is compared, as the later calls log lines of their own.
  EXPECT_EQ(link_lines(mark).front(),
            "[Diarization] identity_link_queued cluster=R2 conversation=c9 "
            "reason=conversation_row_missing");
}

// The failed direct write counts as attempt 1, the retry without a card as 2 and the retry after
// the card is saved as 3, which is the number logged.
TEST(diarization_links, a_queued_link_is_written_by_the_retry_once_the_card_is_saved) {
  LinkWorld world;
  links::link_or_queue(world.handle, "c2", "A", "R1");
  links::reconcile(world.handle, false);
  world.add_card("c2");
  // Marking here leaves the earlier queued line out of the comparison.
  const std::size_t mark = log_test::mark();
  links::reconcile(world.handle, false);
  EXPECT_EQ(link_lines(mark), std::vector<std::string>{"[Diarization] identity_linked "
                                                       "cluster=R1 conversation=c2 ok=true "
                                                       "via=retry attempts=3"});
  EXPECT_EQ(world.linked("c2", "R1"), "A");
  EXPECT_FALSE(links::has_pending());
}

// The flag true makes this pass the last one. The write is still tried once more before the link
// is dropped, hence attempts=2 and not 1.
TEST(diarization_links, the_final_pass_drops_what_still_cannot_be_written) {
  LinkWorld world;
  links::link_or_queue(world.handle, "c3", "A", "R4");
  const std::size_t mark = log_test::mark();
  links::reconcile(world.handle, true);
  EXPECT_EQ(link_lines(mark), std::vector<std::string>{
                                  "[Diarization] identity_link_dropped cluster=R4 conversation=c3 "
                                  "attempts=2 err=Conversation not found"});
  EXPECT_FALSE(links::has_pending());
}

// Only a missing card is worth waiting for. There is no card "c1" here either, but the signed-out
// user is the error reported, so nothing is queued.
TEST(diarization_links, other_failures_are_logged_and_never_queued) {
  LinkWorld world;
  world.fake.sign_out();
  const std::size_t mark = log_test::mark();
  links::link_or_queue(world.handle, "c1", "A", "R1");
  EXPECT_EQ(link_lines(mark), std::vector<std::string>{"[Diarization] identity_linked "
                                                       "cluster=R1 conversation=c1 ok=false "
                                                       "err=Unauthorized"});
  EXPECT_FALSE(links::has_pending());
}

// The link is queued while the user is signed in and retried after signing out. Although the pass
// is not the final one, the entry goes, because a retry keeps only links whose card is still
// missing.
TEST(diarization_links, a_retry_that_fails_otherwise_drops_the_link) {
  LinkWorld world;
  links::link_or_queue(world.handle, "c4", "A", "R1");
  world.fake.sign_out();
  const std::size_t mark = log_test::mark();
  links::reconcile(world.handle, false);
  EXPECT_EQ(link_lines(mark), std::vector<std::string>{
                                  "[Diarization] identity_link_dropped cluster=R1 conversation=c4 "
                                  "attempts=2 err=Unauthorized"});
  EXPECT_FALSE(links::has_pending());
}

// --- The commands ----------------------------------------------------------------

namespace cmd = speaker_diarization::commands;

// A table with just the two commands under test. The argument marked injected is not read from the
// payload, while meetingId is.
struct DiarizationCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"set_diarization_meeting_id", &cmd::set_diarization_meeting_id>(
          ipc::injected, ipc::key("meetingId")),
      ipc::async<"reconcile_diarization_links", &cmd::reconcile_diarization_links>(ipc::injected),
  };
};

// Adds a service, a running runtime and a router handler to the signed-in world, so that commands
// are tested from payload text to reply text.
class CommandWorld : public LinkWorld {
 public:
  CommandWorld() {
    service = sd::DiarizationService::spawn({.worker = {}, .audio_now_ms = {}, .start_thread = {}});
    runtime_.start();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    // The state holds a plain pointer to the service, which stays owned by this class and has to
    // outlive each running command.
    states->manage(std::make_shared<cmd::State>(cmd::State{handle, service.get()}));
    handler_ = ipc::router::make_invoke_handler_for<DiarizationCommands>(
        {.states = states, .runtime = &runtime_});
  }
  ~CommandWorld() {
    // Stopping and joining comes before the members are destroyed, so no runtime thread can still
    // be using the service or the handle.
    runtime_.stop();
    runtime_.join();
  }
  // Commands run asynchronously, so this waits for the reply. Success without a value reads "json
  // null", and a refusal starts with "reject ".
  std::string call(std::string command, std::string payload = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }
  // The ordinal is the number of entries already in the table, so successive lines get 0, 1 and so
  // on without the caller counting.
  void transcript(const std::string& card, const std::string& line) {
    exec(
        "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, text, "
        "entry_json) VALUES ('" +
        card + "', (SELECT count(*) FROM conversation_transcript_entries), 0, '" + line +
        "', '{}')");
  }
  std::unique_ptr<sd::DiarizationService> service;

 private:
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-diar-router"}};
  platform::desktop::InvokeHandler handler_;
};

// The highest voice is stored first and a lower one after it. The next number must be 3 + 1 = 4;
// going by the last line would give 2 and hand out R2 and then R3 a second time.
TEST(set_diarization_meeting_id, a_resumed_meeting_continues_after_its_highest_voice) {
  CommandWorld world;
  world.add_card("card-1");
  world.transcript("card-1", "[R3] where were we");
  world.transcript("card-1", "[R1] right here");
  const std::size_t mark = log_test::mark();
  EXPECT_EQ(world.call("set_diarization_meeting_id", R"({"meetingId":"card-1"})"), "json null");
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] set_current_meeting"),
            std::vector<std::string>{"[Diarization] set_current_meeting id=card-1 first_voice=R4"});
  EXPECT_EQ(world.service->next_voice_number().load(), 4u);
  EXPECT_EQ(world.service->current_meeting(), std::optional<std::string>("card-1"));
}

// For the meeting already current, the counter becomes the larger of its old value and the number
// from the records, so it never falls back onto a voice in use. Changing to another meeting takes
// the records' number alone, and no meeting means 1.
TEST(set_diarization_meeting_id, voice_numbers_per_call_table) {
  struct Case {
    std::string name;
    std::optional<std::string> current;  // the service's meeting before the call
    std::uint32_t next_before;
    std::string payload;
    bool signed_in;
    // The logged number is the one derived from the records, not the resulting counter: with the
    // counter at 5 and records up to R2, the line says R3 while the counter stays at 5.
    std::string log;
    std::uint32_t next_after;
    std::optional<std::string> meeting_after;
  };
  // The card "m" has voices up to R2 in its records.
  const Case cases[] = {
      {"null clears and restarts at 1", "m", 9, R"({"meetingId":null})", true,
       "id=(none) first_voice=R1", 1, std::nullopt},
      {"absent clears too", "m", 9, "{}", true, "id=(none) first_voice=R1", 1, std::nullopt},
      {"the same meeting keeps voices already handed out", "m", 5, R"({"meetingId":"m"})", true,
       "id=m first_voice=R3", 5, "m"},
      {"the same meeting rises to the records' number", "m", 2, R"({"meetingId":"m"})", true,
       "id=m first_voice=R3", 3, "m"},
      {"another meeting takes its own number, even lower", "other", 9, R"({"meetingId":"m"})", true,
       "id=m first_voice=R3", 3, "m"},
      {"an unknown card starts at 1", std::nullopt, 4, R"({"meetingId":"nope"})", true,
       "id=nope first_voice=R1", 1, "nope"},
      {"signed out: 1", std::nullopt, 4, R"({"meetingId":"m"})", false, "id=m first_voice=R1", 1,
       "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWorld world;
    world.add_card("m");
    // The voice is known only from a link, with no transcript line, so this covers the second
    // source of voice numbers.
    world.exec(
        "INSERT INTO meeting_cluster_speakers(conversation_id, cluster_id, speaker_id, "
        "linked_at) VALUES ('m', 'R2', 'A', 1)");
    // Signing out comes after the rows are written. The records then no longer count and the
    // number falls to 1, but the command still succeeds and sets the meeting.
    if (!c.signed_in) world.fake.sign_out();
    world.service->set_current_meeting(c.current);
    world.service->next_voice_number() = c.next_before;
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(world.call("set_diarization_meeting_id", c.payload), "json null");
    EXPECT_EQ(log_test::messages_since(mark, "[Diarization] set_current_meeting"),
              std::vector<std::string>{"[Diarization] set_current_meeting " + c.log});
    EXPECT_EQ(world.service->next_voice_number().load(), c.next_after);
    EXPECT_EQ(world.service->current_meeting(), c.meeting_after);
  }
}

// A number is neither an id nor null. It must be rejected while the arguments are read, since
// treating it as absent would clear the current meeting.
TEST(set_diarization_meeting_id, a_meeting_id_of_another_type_is_refused_before_the_body) {
  CommandWorld world;
  world.service->set_current_meeting("kept");
  const std::string answer = world.call("set_diarization_meeting_id", R"({"meetingId":7})");
  EXPECT_TRUE(answer.starts_with("reject ")) << answer;
  EXPECT_EQ(world.service->current_meeting(), std::optional<std::string>("kept"));
}

// The command runs the final pass: one call writes the link whose card has appeared and drops the
// other. The lines follow the order of queuing.
TEST(reconcile_diarization_links, the_command_settles_the_queue) {
  CommandWorld world;
  links::link_or_queue(world.handle, "later", "A", "R2");
  links::link_or_queue(world.handle, "never", "A", "R1");
  world.add_card("later");
  const std::size_t mark = log_test::mark();
  EXPECT_EQ(world.call("reconcile_diarization_links"), "json null");
  // The outer parentheses are required, because the macro would otherwise split its arguments at
  // the comma between the two strings.
  EXPECT_EQ(link_lines(mark),
            (std::vector<std::string>{
                "[Diarization] identity_linked cluster=R2 conversation=later ok=true via=retry "
                "attempts=2",
                "[Diarization] identity_link_dropped cluster=R1 conversation=never attempts=2 "
                "err=Conversation not found",
            }));
  EXPECT_FALSE(links::has_pending());
  EXPECT_EQ(world.linked("later", "R2"), "A");
}

}  // namespace diar_links_test
