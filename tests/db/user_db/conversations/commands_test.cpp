/*
 * Drives the conversation commands from sign-in check to stored rows, on a fake host and a
 * one-thread runtime. The fixture also installs a hook that counts transcript writes, so the tests
 * can tell which calls report a change. Results come in layers: the outer one says whether the
 * command worked, and an inner optional, flag or number gives the answer.
 */
#include "db/user_db/conversations/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "db/user_db/transcript_store_fixture.h"
#include "db/user_db/user_db_fixture.h"
#include "support/files.h"

namespace {

namespace conv = db::user_db::conversations;
namespace records = db::user_db::records;
using nlohmann::json;
using transcript_store_test::batch;
using transcript_store_test::entry;

class conversations_commands : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    // The hook is set outside the fixture but captures this, so TearDown has to clear it before
    // writes_ is destroyed.
    conv::set_transcript_written_hook([this] { ++writes_; });
  }
  void TearDown() override { conv::set_transcript_written_hook({}); }

  // Points at the host without owning it; this works because run() waits for the command while
  // fake_ is alive.
  conv::HostPtr host() { return conv::HostPtr(conv::HostPtr(), &fake_.host()); }

  template <class T>
  auto run(boost::asio::awaitable<T> task) {
    return runtime_.spawn(std::move(task)).wait();
  }

  user_db_test::FakeHost fake_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
  // Atomic, so the hook may count on a runtime thread while the test thread reads.
  std::atomic<int> writes_{0};
};

// Blank means empty, spaces or a tab. Lookup, delete and resume count answer with nothing, false
// and 0, while create is refused as invalid. The count of sign-in requests stays at 0, which
// proves that the id is checked before the host is asked for a user.
TEST_F(conversations_commands, blank_ids_answer_without_signing_in) {
  auto card = run(conv::db_get_conversation_by_id_with(host(), "  "));
  ASSERT_TRUE(card.has_value());
  EXPECT_FALSE(card->has_value());
  auto deleted = run(conv::db_delete_conversation_with(host(), ""));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_FALSE(*deleted);
  auto count = run(conv::db_increment_resume_count_with(host(), "\t"));
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 0);
  auto created =
      run(conv::db_create_conversation_with(host(), records::ChatConversationIO{.id = " "}));
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Invalid conversation data");
  EXPECT_EQ(fake_.sign_in_asks(), 0);

  // Listing has no id to check first, so it reaches the sign-in check and fails there.
  auto all = run(conv::db_get_all_conversations_with(host()));
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error(), "Unauthorized");
}

// The hook counts successful write calls, not stored lines. A refused batch leaves the count
// alone.
TEST_F(conversations_commands, transcript_writes_wake_the_hook) {
  fake_.sign_in("u1", "secret");
  const auto b = batch({entry("one", 1, "a"), entry("two", 2)});
  // The same batch is sent twice: the first call stores 2 lines, the second recognises both and
  // stores 0, yet the hook fires each time and the count reaches 2.
  for (std::size_t appended : {2u, 0u}) {
    auto result = run(conv::db_append_conversation_transcript_with(host(), b));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->appended_entries, appended);
  }
  EXPECT_EQ(writes_.load(), 2);
  // The empty conversation id gets this batch refused, so the count stays at 2.
  auto refused = run(conv::db_append_conversation_transcript_with(host(), batch({}, "")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(writes_.load(), 2);

  // Only the line with id "a" takes the new text, and the applied revision wakes the hook a third
  // time.
  auto revised = run(conv::db_apply_speaker_revisions_with(
      host(), "c1",
      {conv::SpeakerRevisionInput{
          .utterance_id = "a", .revision = 1, .text = "[R2] one", .evidence_json = "{}"}}));
  ASSERT_TRUE(revised.has_value()) << revised.error();
  EXPECT_EQ(*revised, 1u);
  EXPECT_EQ(writes_.load(), 3);

  auto card = run(conv::db_get_conversation_by_id_with(host(), "c1"));
  ASSERT_TRUE(card.has_value()) << card.error();
  ASSERT_TRUE(card->has_value());
  // The second line was sent without an id and is returned without the key, not with a null.
  EXPECT_EQ((*card)->transcript->dump(),
            R"([{"id":"a","text":"[R2] one","timestamp":1},{"text":"two","timestamp":2}])");
}

// The development fault switch: a harness file that makes every transcript append
// fail until it is removed, honoured only in a development build.
TEST_F(conversations_commands, injected_append_failure_holds_while_the_harness_file_is_there) {
  struct Case {
    const char* name;
    bool dev_build;
    const char* content;  // nullptr: no harness file
    std::string error;    // empty: the append stores the lines
  };
  const Case cases[] = {
      {"development build with the file", true, "disk on fire\n",
       "Transcript append failed (injected disk on fire)"},
      {"blank file", true, " \n", ""},
      {"no file", true, nullptr, ""},
      {"file ignored outside development", false, "disk on fire", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own host: every append here expects 2 new lines, which a database that
    // already held "one" and "two" would not give.
    user_db_test::FakeHost fake;
    fake.sign_in("u1", "secret");
    fake.mutable_host().dev_build = c.dev_build;
    const std::filesystem::path harness = fake.dir() / "tmp" / "brisvale-harness";
    if (c.content != nullptr) {
      std::filesystem::create_directories(harness);
      test_support::write_file(harness / "fail-transcript-append", c.content);
    }
    const conv::HostPtr host(conv::HostPtr(), &fake.host());
    // writes_ belongs to the fixture and keeps growing from case to case, so the check compares
    // with the value before the call.
    const int writes_before = writes_.load();
    // The file's text ends up in the error with its line break trimmed: "disk on fire\n" gives
    // "(injected disk on fire)". A file with only white space injects nothing.
    auto appended = run(conv::db_append_conversation_transcript_with(
        host, batch({entry("one", 1, "a"), entry("two", 2, "b")})));
    auto card = run(conv::db_get_conversation_by_id_with(host, "c1"));
    ASSERT_TRUE(card.has_value()) << card.error();
    if (!c.error.empty()) {
      ASSERT_FALSE(appended.has_value());
      EXPECT_EQ(appended.error(), c.error);
      // The injected failure leaves no card behind either, although a successful append would have
      // created it.
      EXPECT_FALSE(card->has_value());
      EXPECT_EQ(writes_.load(), writes_before);
      // Removing the file lets the next append through: the switch is read each time.
      std::filesystem::remove(harness / "fail-transcript-append");
      // The retry replaces the failed result, so the checks after the branch cover this case too.
      appended = run(conv::db_append_conversation_transcript_with(
          host, batch({entry("one", 1, "a"), entry("two", 2, "b")})));
    }
    ASSERT_TRUE(appended.has_value()) << appended.error();
    EXPECT_EQ(appended->appended_entries, 2u);
  }
}

// One card goes through create, update, name lookup, resume, summary and delete. Each step relies
// on the rows the earlier ones left.
TEST_F(conversations_commands, card_life_cycle) {
  fake_.sign_in("u1", "secret");
  records::ChatConversationIO card{.id = "c9", .title = "Review", .created_at = 5, .updated_at = 6};
  // The speaker name looked up further down comes from this system message: the text after the
  // fixed prefix is "Dana".
  card.messages =
      std::vector<records::ChatMessageIO>{{.id = "s1",
                                           .role = "system",
                                           .content = "[Meeting Meta] Verified speaker name: Dana",
                                           .timestamp = 1}};
  auto created = run(conv::db_create_conversation_with(host(), card));
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(*created, card);

  card.title = "Review 2";
  // An update hands a zero time back as sent, whereas a transcript append takes zero to mean the
  // current time.
  card.updated_at = 0;
  auto updated = run(conv::db_update_conversation_with(host(), card));
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->updated_at, 0);

  // The unknown id "zz" is left out of the answer and does not make the lookup fail.
  auto names = run(conv::db_get_speaker_names_with(host(), {"c9", "zz"}));
  ASSERT_TRUE(names.has_value()) << names.error();
  EXPECT_EQ(core::json::write(*names), R"({"c9":"Dana"})");

  auto resumed = run(conv::db_increment_resume_count_with(host(), "c9"));
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  EXPECT_EQ(*resumed, 1);

  auto list = run(conv::db_get_conversation_summaries_with(host()));
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].title, "Review 2");
  EXPECT_EQ((*list)[0].resume_count, 1);

  // An update never creates a card; an unknown id is an error.
  auto missing = run(conv::db_update_conversation_with(
      host(), records::ChatConversationIO{.id = "nope", .title = "x"}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Conversation not found");

  auto deleted = run(conv::db_delete_conversation_with(host(), "c9"));
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_TRUE(*deleted);
  // The only card is already gone, so this also shows that clearing an empty table succeeds.
  ASSERT_TRUE(run(conv::db_delete_all_conversations_with(host())).has_value());
  auto all = run(conv::db_get_all_conversations_with(host()));
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_TRUE(all->empty());
}

}  // namespace
