// Speaker-to-meeting links: the id rule, recording and re-pointing links, the
// voice-name map and the next free voice number.
#include "db/user_db/speaker_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "user_db_fixture.h"

namespace {

namespace links = db::user_db::speaker_links;
namespace connection = db::user_db::connection;

// The limit is 128 characters after trimming. Control characters are refused inside an id but
// dropped at its ends, so trimming has to come before both the length check and the character
// check.
TEST(validate_id, table) {
  struct Case {
    std::string name;
    std::string value;
    std::string error;  // empty: passes
  };
  // The DEL text is written as two literals because a hex escape takes every hex digit that
  // follows, so the "b" would become part of it.
  const Case cases[] = {
      {"128 characters", std::string(128, 'a'), ""},
      {"128 multi-byte characters",
       [] {
         // Builds 128 characters that take 256 bytes, which passes only if the length is counted
         // in characters.
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\u00e9";
         return s;
       }(),
       ""},
      {"129 characters", std::string(129, 'a'), "Speaker id is too long"},
      {"spaces only", "   ", "Speaker id is required"},
      {"tab inside", "a\tb", "Speaker id is invalid"},
      {"U+0085 inside", "a\u0085b", "Speaker id is invalid"},
      {"DEL inside",
       "a\x7f"
       "b",
       "Speaker id is invalid"},
      {"tab and U+0085 at the ends", "\ta\u0085", ""},
      {"129 with spaces trimmed to 128", " " + std::string(128, 'a') + " ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status got = links::validate_id(c.value, links::speaker_label);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      // Stops before error() is read from a result that holds no error.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The label supplies the first words of the message, so one rule serves both kinds of id.
  EXPECT_EQ(links::validate_id(" ", links::conversation_label).error(),
            "Conversation id is required");
}

// Starts each test with a signed-in user, the conversation c1 and the speakers A (Ann) and B
// (Bob).
struct Db {
  Db() {
    fake.sign_in("u1", "k");
    auto opened = connection::prepare_and_open(fake.host());
    EXPECT_TRUE(opened.has_value());
    db.emplace(std::move(*opened));
    exec(
        "INSERT INTO conversations(id, title, created_at, updated_at) VALUES ('c1', 't', 1, 1);"
        "INSERT INTO speakers(id, name, embedding, created_at, updated_at) VALUES "
        "('A', 'Ann', '', 1, 1), ('B', 'Bob', '', 1, 1)");
  }
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
  void exec(const std::string& sql) {
    const Status status = db->connection.exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }
  std::string text(const std::string& sql) { return user_db_test::query_text(db->connection, sql); }
  platform::sqlite::Connection& c() { return db->connection; }
  user_db_test::FakeHost fake;
  std::optional<connection::OpenDb> db;
};

TEST(speaker_links, record_and_claim) {
  Db db;
  ASSERT_TRUE(links::record_meeting_speaker_row(db.c(), "c1", "A", 10).has_value());
  ASSERT_TRUE(links::record_claimed_cluster_speaker(db.c(), "c1", "A", "R2", 20).has_value());
  ASSERT_TRUE(links::record_meeting_speaker_row(db.c(), "c1", "A", 30).has_value());
  // The three calls leave one row: the last one moves the time to 30 but keeps the voice R2 set by
  // the claim. The ifnull matters because joining text with NULL gives NULL, and group_concat
  // would then skip the row.
  EXPECT_EQ(db.text("SELECT group_concat(speaker_id || ',' || verified_at || ',' || "
                    "ifnull(cluster_id, '-'), ';') FROM meeting_speakers"),
            "A,30,R2");

  // R2 re-pointed to B; A keeps R2 from its own claim.
  ASSERT_TRUE(links::record_claimed_cluster_speaker(db.c(), "c1", "B", "R2", 40).has_value());
  // After a resume, A speaks as R4.
  ASSERT_TRUE(links::record_claimed_cluster_speaker(db.c(), "c1", "A", "R4", 50).has_value());
  // This table holds one speaker for each voice of a meeting, so B's claim replaced A on R2. The
  // sorted subquery gives group_concat its rows in a fixed order.
  EXPECT_EQ(db.text("SELECT group_concat(cluster_id || '>' || speaker_id, ';') FROM "
                    "(SELECT * FROM meeting_cluster_speakers ORDER BY cluster_id)"),
            "R2>B;R4>A");
  // This table holds one row for each speaker of a meeting, with the voice claimed last: A moved
  // from R2 to R4. The two tables may therefore disagree for a while, as they did after B took R2.
  EXPECT_EQ(db.text("SELECT group_concat(speaker_id || ',' || cluster_id, ';') FROM "
                    "(SELECT * FROM meeting_speakers ORDER BY speaker_id)"),
            "A,R4;B,R2");

  auto names = links::meeting_cluster_names_row(db.c(), "c1");
  ASSERT_TRUE(names.has_value()) << names.error();
  EXPECT_EQ(*names, (std::map<std::string, std::string>{{"R2", "Bob"}, {"R4", "Ann"}}));
  // With the person gone, R2 has no name to show and drops out of the map, rather than staying
  // with an empty name.
  db.exec("DELETE FROM speakers WHERE id = 'B'");
  names = links::meeting_cluster_names_row(db.c(), "c1");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::map<std::string, std::string>{{"R4", "Ann"}}));

  // A claim on an unknown conversation must fail without leaving a link behind, which the count
  // below confirms.
  const Status missing = links::record_claimed_cluster_speaker(db.c(), "nope", "A", "R1", 60);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Conversation not found");
  EXPECT_EQ(db.text("SELECT count(*) FROM meeting_speakers WHERE conversation_id = 'nope'"), "0");
}

// The next number is one above the highest voice number found in the transcript lines, their
// speaker tags, the staged voiceprints and the linked voices, or 1 when there is none.
TEST(speaker_links, next_cluster_index) {
  struct Case {
    std::string name;
    std::string sql;
    std::uint32_t next;
  };
  const std::string line =
      "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, text, "
      "speaker_tag, entry_json) VALUES ";
  // In the second case R1, R7 and the staged R3 give 7 + 1 = 8. "R12a", "[R]" and "R+" are not
  // voice ids, yet "R+5" counts as 5. The number 4294967296 is one more than 32 bits can hold, so
  // it is ignored and R2 decides: 2 + 1 = 3.
  const Case cases[] = {
      {"no voices", "", 1},
      {"lines, staged voice and a tag",
       line + "('c1', 0, 0, '[R1] hi', 'mic', '{}'), ('c1', 1, 0, '[R7] yo', NULL, '{}');"
              "INSERT INTO meeting_cluster_voiceprints VALUES ('c1', 'R3', '', 'm', 0, 0)",
       8},
      {"lower-case r", line + "('c1', 0, 0, '[r9] hi', NULL, '{}')", 10},
      {"not voice ids",
       line + "('c1', 0, 0, '[R12a] x', NULL, '{}'), ('c1', 1, 0, '[R] x', 'R+', '{}')", 1},
      {"plus sign and tag", line + "('c1', 0, 0, 'x', 'R+5', '{}')", 6},
      {"linked voice", "INSERT INTO meeting_cluster_speakers VALUES ('c1', 'R11', 'A', 0)", 12},
      {"overflowing number", line + "('c1', 0, 0, '[R4294967296] x', 'R2', '{}')", 3},
  };
  // One database; each case writes to a card of its own.
  Db db;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids k0, k1 and so on keep the rows of earlier cases out of the later results.
    const std::string id = "k" + std::to_string(n++);
    db.exec("INSERT INTO conversations(id, title, created_at, updated_at) VALUES ('" + id +
            "', 't', 1, 1)");
    std::string sql = c.sql;
    // Points the case's SQL at its own card. Searching from the start each time still ends,
    // because the new id is never c1.
    for (std::size_t at = sql.find("'c1'"); at != std::string::npos; at = sql.find("'c1'")) {
      sql.replace(at, 4, "'" + id + "'");
    }
    if (!sql.empty()) db.exec(sql);
    const auto next = links::next_cluster_index_row(db.c(), id);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(*next, c.next);
  }
}

// The checks run before the sign-in request, which is why the count is still 0 after three bad
// calls. The last call has valid ids, gets past them and fails for lack of a user.
TEST(speaker_links, commands_check_ids_first) {
  user_db_test::FakeHost fake;
  EXPECT_EQ(links::record_meeting_speaker(fake.host(), " ", "A").error(),
            "Conversation id is required");
  EXPECT_EQ(links::record_meeting_speaker(fake.host(), "c1", std::string(129, 'x')).error(),
            "Speaker id is too long");
  EXPECT_EQ(links::meeting_cluster_names(fake.host(), "a\tb").error(),
            "Conversation id is invalid");
  EXPECT_EQ(fake.sign_in_asks(), 0);
  EXPECT_EQ(links::record_meeting_speaker(fake.host(), "c1", "A").error(), "Unauthorized");
}

}  // namespace
