// Meeting participants: name cleaning and limits, duplicate folding, the
// whole-record replace, the existence check and the tolerant read.
#include "db/user_db/participants.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "user_db_fixture.h"

namespace {

namespace participants = db::user_db::participants;
namespace connection = db::user_db::connection;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Gives n different names from p0 up to p followed by n - 1, so none of them fold together.
std::vector<std::string> numbered(int n, std::string_view prefix = "p") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

TEST(normalize_metadata, table) {
  const std::string too_long = "Participant names must be 100 characters or fewer";
  const std::string too_many = "A meeting can have at most 50 other participants";
  std::vector<std::string> sixty = numbered(50);
  for (int i = 0; i < 10; ++i) sixty.push_back("P" + std::to_string(i));  // folds onto p0..p9
  // An empty json_or_error on a passing case means that only success is checked, which spares the
  // table the long names and lists.
  struct Case {
    std::string name;
    std::string id;
    std::optional<std::string> main;
    std::vector<std::string> others;
    std::string json_or_error;
    bool ok = true;
  };
  // The limit of 50 applies after folding, so 60 entries that fold to 50 pass. The main
  // participant is neither folded against the others nor taken off their count: 51 others fail
  // even though p0 is also the main one. Blank names are dropped, and the first spelling of a name
  // is kept. The id is only tested for being blank; " c " is passed on with its spaces.
  const Case cases[] = {
      {"dedupe keeps first spelling",
       "c",
       "Main",
       {"Ann", " ann ", "", "ANN", "Bob"},
       R"({"conversationId":"c","mainParticipantName":"Main","otherParticipants":["Ann","Bob"]})"},
      {"blank main left out",
       " c ",
       "   ",
       {},
       R"({"conversationId":" c ","otherParticipants":[]})"},
      {"main may repeat among others",
       "c",
       "Ann",
       {"ann"},
       R"({"conversationId":"c","mainParticipantName":"Ann","otherParticipants":["ann"]})"},
      {"non-ASCII folding",
       "c",
       std::nullopt,
       {"\u00c9lise", "\u00e9lise"},
       "{\"conversationId\":\"c\",\"otherParticipants\":[\"\u00c9lise\"]}"},
      {"100 characters", "c", repeat("\u00e9", 100), {}, "", true},
      {"101 characters main", "c", repeat("x", 101), {}, too_long, false},
      {"101 characters other", "c", std::nullopt, {"ok", repeat("\u00e9", 101)}, too_long, false},
      {"blank id", " \t", std::nullopt, {}, "Conversation ID is required", false},
      {"50 others", "c", std::nullopt, numbered(50), "", true},
      {"51 others, main among them", "c", "p0", numbered(51), too_many, false},
      {"60 folding to 50", "c", std::nullopt, sixty, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = participants::normalize_metadata(c.id, c.main, c.others);
    // This ends the whole test, not only the current case, since reading the value or the error of
    // the wrong outcome below would not be valid.
    ASSERT_EQ(got.has_value(), c.ok) << (got.has_value() ? "" : got.error());
    if (!c.ok) {
      EXPECT_EQ(got.error(), c.json_or_error);
    } else if (!c.json_or_error.empty()) {
      EXPECT_EQ(core::json::write(*got), c.json_or_error);
    }
  }
}

TEST(participants, save_replace_and_read) {
  user_db_test::FakeHost fake;
  fake.sign_in("u1", "k");
  const auto& host = fake.host();
  {
    // The conversations have to exist first, because update refuses an id it cannot find.
    auto db = connection::prepare_and_open(host);
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(db->connection
                    .exec("INSERT INTO conversations(id, title, created_at, updated_at) VALUES "
                          "('c1', 't', 1, 1), ('c2', 't', 1, 1)")
                    .has_value());
  }
  auto saved = participants::update(host, "c1", "Main", {"Ann", "Bob"});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The second update replaces the record instead of merging into it: with no main name given, the
  // stored "Main" goes away together with Ann and Bob.
  auto replaced = participants::update(host, "c1", std::nullopt, {"Cy"});
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  auto read = participants::get(host, "c1");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(core::json::write(*read), R"({"conversationId":"c1","otherParticipants":["Cy"]})");

  auto missing = participants::update(host, "nope", "x", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Conversation not found");
  // The id is not trimmed before the lookup, so " c1" does not reach the existing c1.
  auto padded = participants::update(host, " c1", "x", {});
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error(), "Conversation not found");

  // Card c2 exists but has had no participants saved; the read gives an empty record instead of an
  // error.
  auto empty = participants::get(host, "c2");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(core::json::write(*empty), R"({"conversationId":"c2","otherParticipants":[]})");

  {
    auto db = connection::prepare_and_open(host);
    ASSERT_TRUE(db.has_value());
    // Written with SQL because update accepts only strings. The stored text is valid JSON but
    // holds numbers where names belong.
    ASSERT_TRUE(db->connection
                    .exec("INSERT INTO meeting_participant_metadata(conversation_id, "
                          "main_participant_name, other_participants) VALUES ('c2', 'M', '[1,2]')")
                    .has_value());
  }
  auto damaged = participants::get(host, "c2");
  ASSERT_TRUE(damaged.has_value()) << damaged.error();
  // Only the unreadable list falls back to empty; the main name from the same row still comes
  // through.
  EXPECT_EQ(core::json::write(*damaged),
            R"({"conversationId":"c2","mainParticipantName":"M","otherParticipants":[]})");

  // A blank id is an error here, with the same text that normalize_metadata gives.
  EXPECT_EQ(participants::get(host, "  ").error(), "Conversation ID is required");
}

}  // namespace
