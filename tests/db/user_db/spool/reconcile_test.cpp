/*
 * Tests how a pass moves spool files and line logs into the user's database. ReconcileTest sets up
 * a keyed, migrated database beside a spool folder and gives the Reconciler a TestStore that
 * appends batches and a recorder for its announcements. A test puts files into the folder, runs
 * pass() and checks the summary, the remaining file names, the database rows, the log events or
 * the batches the store was given. A failed pass starts a pause, so tests that run another one
 * move the manual clock first. The last test reaches the same merge through the database open.
 */
#include "db/user_db/spool/reconcile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json.h"
#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/line_log.h"
#include "db/user_db/spool/spool.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace spool = db::user_db::spool;
namespace plog = db::user_db::plog;
namespace sqlite = platform::sqlite;
using namespace std::chrono_literals;
using nlohmann::json;

// ---------------------------------------------------------------------------------
// A small stand-in for the meetings store's transcript append: a batch is all or
// nothing in one write transaction; the card is created when missing, otherwise
// its title follows a batch that is not older and its time only moves forward;
// entries it already holds (same id, or same text and time without an id) are
// skipped. An entry without a string text or an integer timestamp makes the whole
// batch invalid.
class TestStore {
 public:
  // Records the batch before judging it, so batches also counts the refused ones. The content
  // check comes ahead of the set refusal: a batch with an invalid entry is refused for its content
  // even while refuse is set. The second field of AppendRefusal is true for content that can never
  // be stored, which makes the pass set the file aside, and false for a database failure, which
  // keeps the file for another pass.
  std::expected<spool::AppendCounts, spool::AppendRefusal> append(
      sqlite::Connection& db, const spool::TranscriptBatch& batch) {
    batches.push_back(batch);
    // Runs before the transaction begins, so a test that blocks or writes files here does so while
    // this append holds no write lock.
    if (before_append) before_append();
    for (const json& entry : batch.transcript_entries) {
      // The order matters: the const operator[] may not be used on a missing key, so contains is
      // asked first.
      if (!entry.is_object() || !entry.contains("text") || !entry["text"].is_string() ||
          !entry.contains("timestamp") || !entry["timestamp"].is_number_integer())
        return std::unexpected(spool::AppendRefusal{"Invalid transcript entry", true});
    }
    if (refuse) return std::unexpected(*refuse);
    auto stored = store(db, batch);
    if (!stored.has_value())
      return std::unexpected(spool::AppendRefusal{std::move(stored).error(), false});
    return *stored;
  }

  // The callable keeps a pointer to this store, so the store must outlive the Reconciler it is
  // given to.
  spool::TranscriptAppender appender() {
    return [this](sqlite::Connection& db, const spool::TranscriptBatch& batch) {
      return append(db, batch);
    };
  }

  std::vector<spool::TranscriptBatch> batches;
  std::optional<spool::AppendRefusal> refuse;
  std::function<void()> before_append;

 private:
  static Result<spool::AppendCounts> store(sqlite::Connection& db,
                                           const spool::TranscriptBatch& batch) {
    // An immediate transaction asks for the write lock at the start instead of at the first write,
    // so a busy database is noticed before a row is touched.
    BV_ASSIGN_OR_RETURN(auto tx, db.begin(sqlite::TransactionKind::immediate));
    // In the update branch the bare column names mean the stored values, and the assignments see
    // the row as it was before the update. With updated_at 3000 stored, a batch of 1000 leaves
    // title and time alone, while one of 4000 sets both. created_at is written just for a new
    // card, and a meeting_id already stored stays.
    BV_ASSIGN_OR_RETURN(auto card,
                        db.prepare("INSERT INTO conversations (id, title, created_at, updated_at, "
                                   "meeting_id) VALUES (?1, ?2, ?3, ?4, ?5) "
                                   "ON CONFLICT(id) DO UPDATE SET "
                                   "title = CASE WHEN ?4 >= updated_at THEN ?2 ELSE title END, "
                                   "updated_at = MAX(updated_at, ?4), "
                                   "meeting_id = COALESCE(meeting_id, ?5)"));
    BV_TRY(card.bind_text(1, batch.conversation_id));
    BV_TRY(card.bind_text(2, batch.title));
    BV_TRY(card.bind_int64(3, batch.created_at));
    BV_TRY(card.bind_int64(4, batch.updated_at));
    if (batch.meeting_id) {
      BV_TRY(card.bind_text(5, *batch.meeting_id));
    } else {
      BV_TRY(card.bind_null(5));
    }
    BV_TRY(card.step());
    spool::AppendCounts counts;
    for (const json& entry : batch.transcript_entries) {
      // accepted counts the entries given, appended below the rows added: a batch of two entries
      // that are both known ends with accepted 2 and appended 0.
      ++counts.accepted;
      const std::string text = entry["text"];
      const std::int64_t timestamp = entry["timestamp"];
      // An id that is missing or not text makes this an entry without an id, known by its
      // fingerprint: "hello" at 1000 gives "1000|hello".
      const std::optional<std::string> id = entry.contains("id") && entry["id"].is_string()
                                                ? std::optional(entry["id"].get<std::string>())
                                                : std::nullopt;
      const std::string fingerprint = fmt::format("{}|{}", timestamp, text);
      // Comparing with a NULL ?2 is never true in SQL, so an entry without an id can only match by
      // the second part, and one with an id only by the first. The same words with and without an
      // id are therefore two rows. Rows added earlier in this loop are seen as well, so a
      // duplicate inside one batch is skipped.
      BV_ASSIGN_OR_RETURN(
          auto held,
          db.prepare("SELECT count(*) FROM conversation_transcript_entries WHERE "
                     "conversation_id = ?1 AND (entry_id = ?2 OR (entry_id IS NULL AND ?2 IS NULL "
                     "AND legacy_fingerprint = ?3))"));
      BV_TRY(held.bind_text(1, batch.conversation_id));
      if (id) {
        BV_TRY(held.bind_text(2, *id));
      } else {
        BV_TRY(held.bind_null(2));
      }
      BV_TRY(held.bind_text(3, fingerprint));
      BV_TRY(held.step());
      if (held.column_int64(0) > 0) continue;
      // The next ordinal is one above the card's highest, or 0 for the first row, so lines_of
      // reads the lines back in the order of their arrival.
      BV_ASSIGN_OR_RETURN(
          auto insert,
          db.prepare("INSERT INTO conversation_transcript_entries (conversation_id, ordinal, "
                     "entry_id, timestamp, text, legacy_fingerprint, entry_json) VALUES (?1, "
                     "(SELECT COALESCE(MAX(ordinal) + 1, 0) FROM conversation_transcript_entries "
                     "WHERE conversation_id = ?1), ?2, ?3, ?4, ?5, ?6)"));
      BV_TRY(insert.bind_text(1, batch.conversation_id));
      // A row has either an entry_id or a legacy_fingerprint and NULL in the other, as the lookup
      // above expects.
      if (id) {
        BV_TRY(insert.bind_text(2, *id));
        BV_TRY(insert.bind_null(5));
      } else {
        BV_TRY(insert.bind_null(2));
        BV_TRY(insert.bind_text(5, fingerprint));
      }
      BV_TRY(insert.bind_int64(3, timestamp));
      BV_TRY(insert.bind_text(4, text));
      BV_TRY(insert.bind_text(6, entry.dump()));
      BV_TRY(insert.step());
      counts.appended += static_cast<std::size_t>(db.changes());
    }
    BV_TRY(tx.commit());
    return counts;
  }
};

// Returns the cells as text, so numbers are compared as "1000" and a NULL shows as the word NULL.
// A statement that cannot be prepared fails the test and gives no rows.
std::vector<std::vector<std::string>> rows(sqlite::Connection& db, std::string_view sql) {
  std::vector<std::vector<std::string>> out;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << statement.error();
  if (!statement) return out;
  EXPECT_TRUE(statement
                  ->for_each_row([&](const sqlite::Statement& row) -> Status {
                    std::vector<std::string> values;
                    for (int c = 0; c < row.column_count(); ++c)
                      values.push_back(row.is_null(c) ? "NULL" : row.column_text(c));
                    out.push_back(std::move(values));
                    return {};
                  })
                  .has_value());
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The same key for each open, so a second connection or a reopened database can read what the
// first one wrote.
sqlite::RawKey test_key() {
  sqlite::RawKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

// The user's profile folder with a keyed, migrated database and its spool folder,
// a manual clock, a private persistence log and a recording emitter.
class ReconcileTest : public ::testing::Test {
 protected:
  ReconcileTest()
      : env_{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"HOME", (dir_.path() / "home").string()}},
        log_(plog::Options{
            .env = &env_, .clock = &clock_, .folder = dir_.path() / "logs", .backend_url = [] {
              return std::string("https://api.example");
            }}) {
    host_.env = &env_;
    host_.clock = &clock_;
    host_.persistence_log = &log_;
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("user-1"); };
    // Makes the profile folder too, where the database file lies, so this has to come before
    // open().
    fs::create_directories(spool_dir_);
    db_.emplace(open());
    const Status migrated = db::user_db::encryption::run_migrations(*db_);
    EXPECT_TRUE(migrated.has_value()) << migrated.error();
    // Both hooks point into the fixture: store_ takes the batches, and emitted_ keeps the
    // announcements in the order in which they are made.
    reconciler_.set_hooks(
        {.append = store_.appender(), .emit = [this](std::string_view event, std::string payload) {
           emitted_.emplace_back(std::string(event), std::move(payload));
         }});
  }

  sqlite::Connection open(sqlite::OpenMode mode = sqlite::OpenMode::create_or_open) {
    sqlite::Options options;
    options.key = test_key();
    options.mode = mode;
    auto db = sqlite::Connection::open(db_path_, options);
    EXPECT_TRUE(db.has_value()) << db.error();
    return std::move(*db);
  }

  spool::PassSummary pass() { return pass_on(*db_); }
  // Takes the connection as an argument so that a test can merge through a second or a read-only
  // one while path and user stay the same.
  spool::PassSummary pass_on(sqlite::Connection& db) {
    return reconciler_.reconcile_into(host_, db_path_, "user-1", db);
  }

  void put(std::string_view file_name, std::string_view content) {
    test_support::write_file(spool_dir_ / file_name, content);
  }
  void put_json(std::string_view file_name, const json& content) { put(file_name, content.dump()); }

  // The entries have no id, so the store knows them by time and text. There is no createdAt or
  // updatedAt either, so the times come from the id or the entries.
  static json meeting(std::string_view id,
                      std::vector<std::pair<std::string, std::int64_t>> lines) {
    json m = {{"conversationId", id}, {"title", "Weekly"}, {"entries", json::array()}};
    for (auto& [text, at] : lines) m["entries"].push_back({{"text", text}, {"timestamp", at}});
    return m;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const std::string& line : test_support::split_lines(
             test_support::read_file(dir_.path() / "logs" / "persistence.log")))
      out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  std::string event_line(std::string_view event, std::string_view cls,
                         std::string_view detail) const {
    return fmt::format("event={} class={} uid={} origin={} key=- {}", event, cls,
                       plog::short_hash("user-1"), plog::short_hash("https://api.example"), detail);
  }

  // A void function of its own, since a fatal ASSERT_ returns from the function it stands in and
  // needs it to return nothing.
  void exec_ok_delete() {
    const Status deleted = db_->exec("DELETE FROM conversations");
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
  }

  std::vector<std::vector<std::string>> cards() {
    return rows(*db_,
                "SELECT id, title, created_at, updated_at, meeting_id, summary "
                "FROM conversations ORDER BY id");
  }
  // Ordered by ordinal, so the result shows the order in which the store added the lines, not
  // their times.
  std::vector<std::vector<std::string>> lines_of(std::string_view card) {
    return rows(*db_, fmt::format("SELECT text, timestamp FROM conversation_transcript_entries "
                                  "WHERE conversation_id = '{}' ORDER BY ordinal",
                                  card));
  }

  test_support::TempDir dir_{"bv-reconcile"};
  // Where the user's database lies, so that the spool module finds the same folder.
  fs::path db_path_ =
      dir_.path() / "config" / "io.brisvale.brisvale" / "profiles" / "user-1" / "brisvale.db";
  fs::path spool_dir_ = db_path_.parent_path() / "spool";
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  plog::PersistenceLog log_;
  db::user_db::host::Host host_;
  std::optional<sqlite::Connection> db_;
  TestStore store_;
  std::vector<std::pair<std::string, std::string>> emitted_;
  // Declared last and so destroyed first, before store_ and emitted_, which its hooks refer to.
  spool::Reconciler reconciler_;
};

// ---------------------------------------------------------------------------------
// Times and records.

TEST(SpoolTimes, Rule) {
  struct Case {
    std::string_view name;
    std::string_view id;
    std::string_view spool;  // JSON
    spool::SpoolTimes expected;
  };
  // createdAt comes from the file if it is a positive integer, else from the id, else from the
  // earliest entry; updatedAt from the file, else from the latest entry, and is raised to
  // createdAt when lower. So 50 and 20 give {50, 50}. The id time is the first part between
  // underscores with at least 12 digits and nothing else: in a_12345678901_123456789012 the 11
  // digits are passed over and the 12 taken. Twenty nines fit no 64-bit number and end the search,
  // which leaves the entry time 77.
  const Case cases[] = {
      {"from the entries",
       "meet-a",
       R"({"entries":[{"timestamp":3000},{"timestamp":1000}]})",
       {1000, 3000}},
      {"from the id, whatever the entries",
       "meet_1718000000000_a1",
       R"({"entries":[{"timestamp":5},{"timestamp":6}]})",
       {1718000000000, 1718000000000}},
      {"given times win",
       "meet_1718000000000_a1",
       R"({"createdAt":10,"updatedAt":20,"entries":[{"timestamp":99}]})",
       {10, 20}},
      {"updatedAt never below createdAt", "m", R"({"createdAt":50,"updatedAt":20})", {50, 50}},
      {"fraction and negative count as missing",
       "m",
       R"({"createdAt":12.5,"updatedAt":-5,"entries":[{"timestamp":7}]})",
       {7, 7}},
      {"text and zero count as missing",
       "m",
       R"({"createdAt":"123","updatedAt":0,"entries":[{"timestamp":8}]})",
       {8, 8}},
      {"only integer entry times count",
       "m",
       R"({"entries":[{"timestamp":1.5},{"timestamp":"9"},{"timestamp":-3},{"timestamp":4},"x",{}]})",
       {4, 4}},
      {"nothing known", "m", R"({})", {0, 0}},
      {"entries not a list", "m", R"({"entries":{"timestamp":4}})", {0, 0}},
      {"updatedAt given, createdAt from entries",
       "m",
       R"({"updatedAt":500,"entries":[{"timestamp":40}]})",
       {40, 500}},
      {"11 digits are too short; the next part counts",
       "a_12345678901_123456789012",
       R"({})",
       {123456789012, 123456789012}},
      {"a digit part that does not fit stops the search",
       "99999999999999999999_123456789012",
       R"({"entries":[{"timestamp":77}]})",
       {77, 77}},
      {"a part with a letter is skipped",
       "12345678901x_123456789012",
       R"({})",
       {123456789012, 123456789012}},
      {"an id time of 0 is an id time", "000000000000", R"({"entries":[{"timestamp":5}]})", {0, 5}},
      {"a createdAt beyond 64 bits counts as missing",
       "m",
       R"({"createdAt":18446744073709551615,"entries":[{"timestamp":3}]})",
       {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = core::json::parse(c.spool);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    // Twelve zeros in an id are a found time of 0, unlike an updatedAt of 0 in the file, which
    // counts as missing. That case therefore gives {0, 5} and not {5, 5}.
    EXPECT_EQ(spool::spool_times(c.id, doc->root()), c.expected);
  }
}

TEST_F(ReconcileTest, EachFileBecomesABatchOfItsMeetingAndIsRemoved) {
  put_json("a.json", meeting("meet-a", {{"hello", 1000}, {"world", 3000}}));
  json b = meeting("meet_1718000000000_b", {{"one", 5}});
  b["meetingId"] = "backend-9";
  b["speakerTagOnlyKept"] = true;
  put_json("b.json", b);

  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.outcome, spool::PassSummary::Outcome::ran);
  EXPECT_EQ(summary.merged, 2u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_TRUE(names_in(spool_dir_).empty());
  // meet-a has no time in its id, so the card runs from the first entry to the last, 1000 to 3000.
  // The id of b holds 1718000000000, which is above its entry time 5 and so becomes both times.
  EXPECT_EQ(cards(), (std::vector<std::vector<std::string>>{
                         {"meet-a", "Weekly", "1000", "3000", "NULL", "NULL"},
                         {"meet_1718000000000_b", "Weekly", "1718000000000", "1718000000000",
                          "backend-9", "NULL"}}));
  EXPECT_EQ(lines_of("meet-a"),
            (std::vector<std::vector<std::string>>{{"hello", "1000"}, {"world", "3000"}}));

  // The two files may be merged in either order, so announcements and log lines are compared as
  // sets.
  std::set<std::pair<std::string, std::string>> announced(emitted_.begin(), emitted_.end());
  EXPECT_EQ(announced,
            (std::set<std::pair<std::string, std::string>>{
                {"spool-reconciled", R"({"conversationId":"meet-a","entries":2})"},
                {"spool-reconciled", R"({"conversationId":"meet_1718000000000_b","entries":1})"}}));
  const std::vector<std::string> logged = events();
  const std::set<std::string> lines(logged.begin(), logged.end());
  EXPECT_TRUE(lines.contains(event_line("spool_reconciled", "info", "entries=2")));
  EXPECT_TRUE(lines.contains(event_line("spool_reconciled", "info", "entries=1")));
}

TEST_F(ReconcileTest, BatchRecordFromTheSpoolFile) {
  struct Case {
    std::string_view name;
    std::string_view spool;  // JSON of the file
    std::string_view title;
    std::optional<std::string> meeting_id;
    std::size_t entries;
  };
  // Only a title that is text and not blank is used, and then untrimmed: "  Standup " keeps its
  // spaces while "   " becomes "Recovered meeting". An entry keeps fields the store does not read,
  // such as speakerTag, and entries of another type than a list count as none.
  const Case cases[] = {
      {"blank title", R"({"conversationId":"m","title":"   "})", "Recovered meeting", std::nullopt,
       0},
      {"no title", R"({"conversationId":"m"})", "Recovered meeting", std::nullopt, 0},
      {"title not text", R"({"conversationId":"m","title":5})", "Recovered meeting", std::nullopt,
       0},
      {"title kept untrimmed", R"({"conversationId":"m","title":"  Standup "})", "  Standup ",
       std::nullopt, 0},
      {"null meeting id", R"({"conversationId":"m","meetingId":null})", "Recovered meeting",
       std::nullopt, 0},
      {"meeting id", R"({"conversationId":"m","meetingId":"b-1"})", "Recovered meeting", "b-1", 0},
      {"entries not a list", R"({"conversationId":"m","entries":{"text":"x"}})",
       "Recovered meeting", std::nullopt, 0},
      {"entries passed as sent",
       R"({"conversationId":"m","entries":[{"text":"a","timestamp":1,"id":"e1","speakerTag":"R1"}]})",
       "Recovered meeting", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.batches.clear();
    clock_.advance(1min);
    put("f.json", c.spool);
    ASSERT_EQ(pass().merged, 1u);
    ASSERT_EQ(store_.batches.size(), 1u);
    const spool::TranscriptBatch& batch = store_.batches[0];
    EXPECT_EQ(batch.conversation_id, "m");
    EXPECT_EQ(batch.title, c.title);
    EXPECT_EQ(batch.meeting_id, c.meeting_id);
    ASSERT_EQ(batch.transcript_entries.size(), c.entries);
    if (c.entries == 1) {
      EXPECT_EQ(batch.transcript_entries[0],
                json::parse(R"({"text":"a","timestamp":1,"id":"e1","speakerTag":"R1"})"));
    }
    exec_ok_delete();
  }
}

// ---------------------------------------------------------------------------------
// Failures.

TEST_F(ReconcileTest, CorruptFileIsSetAsideAndTheNextStillMerges) {
  // The listing order is the platform's: with three bad files among six good ones,
  // some good file follows a bad one in any order but the rarest.
  put("bad-1.json", R"({"conversationId":"bad",)");
  // An empty file and one with control bytes are no JSON either and are set aside like the cut-off
  // object.
  put("bad-2.json", "");
  put("bad-3.json", "\x01\x02");
  for (int i = 0; i < 6; ++i)
    put_json(fmt::format("good-{}.json", i), meeting(fmt::format("good-{}", i), {{"kept", i}}));

  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.merged, 6u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(summary.set_aside, 3u);
  EXPECT_EQ(names_in(spool_dir_),
            (std::set<std::string>{"bad-1.json.failed", "bad-2.json.failed", "bad-3.json.failed"}));
  EXPECT_EQ(test_support::read_file(spool_dir_ / "bad-1.json.failed"),
            R"({"conversationId":"bad",)");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lines_of(fmt::format("good-{}", i)),
              (std::vector<std::vector<std::string>>{{"kept", std::to_string(i)}}));
  }
  EXPECT_EQ(emitted_.size(), 6u);

  const auto lines = events();
  const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("event=spool_reconcile_failed ");
  });
  ASSERT_NE(failed, lines.end());
  EXPECT_TRUE(failed->starts_with("event=spool_reconcile_failed class=other uid=" +
                                  plog::short_hash("user-1")))
      << *failed;
  EXPECT_NE(failed->find(" key=- parse failed: "), std::string::npos) << *failed;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      event_line("spool_set_aside", "other", "file=bad-1.json.failed")),
            lines.end());

  // A set-aside file is not read again.
  clock_.advance(11s);
  put_json("later.json", meeting("later", {{"x", 1}}));
  // This pass runs because 11 s have gone by; within 10 s of the failures it would return
  // backing_off and leave later.json.
  const spool::PassSummary next = pass();
  EXPECT_EQ(next.merged, 1u);
  EXPECT_EQ(next.failed, 0u);
  EXPECT_EQ(names_in(spool_dir_).size(), 3u);
}

TEST_F(ReconcileTest, ContentThatCanNeverMergeIsSetAsideWithItsReason) {
  struct Case {
    std::string_view name;
    std::string_view spool;
    std::string_view failure;  // the detail of "spool_reconcile_failed"
  };
  // The first five fail before the store is asked; the last one reaches the store, which refuses
  // it as invalid content. Both ways end the same: the reason goes to the log and the file is
  // renamed.
  const Case cases[] = {
      {"no conversation id", R"({"title":"x"})", "invalid conversation id"},
      {"conversation id with a path", R"({"conversationId":"../x"})", "invalid conversation id"},
      {"conversation id not text", R"({"conversationId":7})", "invalid conversation id"},
      {"not an object", R"([1,2])", "invalid conversation id"},
      {"meeting id neither text nor null", R"({"conversationId":"m","meetingId":5})",
       "progress build failed: invalid type: integer `5`, expected a string"},
      {"entry without a time",
       R"({"conversationId":"m","entries":[{"text":"a","timestamp":1},{"text":"b"}]})",
       "Invalid transcript entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.advance(11s);
    // names_in has already copied the names, so removing files does not disturb the loop. The file
    // set aside by the case before must go, as the names are compared exactly below.
    for (const auto& name : names_in(spool_dir_)) fs::remove(spool_dir_ / name);
    put("x.json", c.spool);
    // A good meeting next to the bad one shows that invalid content does not end the pass, unlike
    // a database failure. From the second case on its line is already stored; it still counts as
    // merged.
    put_json("y.json", meeting("other", {{"fine", 2}}));
    const spool::PassSummary summary = pass();
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.set_aside, 1u);
    EXPECT_EQ(summary.merged, 1u);
    EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"x.json.failed"}));
    const auto lines = events();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        event_line("spool_reconcile_failed", "other", c.failure)),
              lines.end());
  }
  // In the last case entry a was valid, yet it must not have been stored without its neighbour.
  EXPECT_EQ(rows(*db_,
                 "SELECT count(*) FROM conversation_transcript_entries WHERE "
                 "conversation_id = 'm'"),
            (std::vector<std::vector<std::string>>{{"0"}}));  // nothing of a refused batch
}

TEST_F(ReconcileTest, DatabaseFailureLeavesTheFileAndEndsThePass) {
  store_.refuse = spool::AppendRefusal{"database is locked", false};
  put_json("a.json", meeting("a", {{"x", 1}}));
  put_json("b.json", meeting("b", {{"y", 2}}));

  const spool::PassSummary summary = pass();
  // One failure and one batch for two files: the pass stops after the first, whichever the listing
  // gives first, and both files keep their names. The log has a single line, with the class
  // locked.
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.set_aside, 0u);
  EXPECT_EQ(store_.batches.size(), 1u) << "the second file would meet the same database";
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          event_line("spool_reconcile_failed", "locked", "database is locked")}));
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(ReconcileTest, ASaveThatLandsDuringTheMergeIsKeptForTheNextPass) {
  put_json("a.json", meeting("a", {{"x", 1}}));
  // The interface saves the meeting again while its older copy is merged.
  store_.before_append = [this] {
    store_.before_append = nullptr;
    // The pass has already moved its copy from a.json to the .merging name, so this write makes a
    // new file. The merge then removes its own copy and not the newer one.
    put_json("a.json", meeting("a", {{"x", 1}, {"y", 2}}));
  };
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_EQ(names_in(spool_dir_), std::set<std::string>{"a.json"});
  // No clock step is needed, as the first pass had no failure. Line x is already stored as "1|x"
  // and is skipped, so y alone is added.
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_TRUE(names_in(spool_dir_).empty());
  EXPECT_EQ(lines_of("a"), (std::vector<std::vector<std::string>>{{"x", "1"}, {"y", "2"}}));
}

TEST_F(ReconcileTest, ACopyClaimedByAPassThatDidNotEndIsMergedFirst) {
  put_json("a.json.merging", meeting("a", {{"old", 1}}));
  put_json("a.json", meeting("a", {{"old", 1}, {"new", 2}}));
  // The newer copy waits: it cannot take the claimed copy's place.
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_EQ(names_in(spool_dir_), std::set<std::string>{"a.json"});
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_TRUE(names_in(spool_dir_).empty());
  // The old line is in both copies but stored once, and the claimed copy is merged first, so the
  // order is old, new.
  EXPECT_EQ(lines_of("a"), (std::vector<std::vector<std::string>>{{"old", "1"}, {"new", "2"}}));
}

TEST_F(ReconcileTest, AClaimedCopyThatFailsGoesBackUnderItsName) {
  store_.refuse = spool::AppendRefusal{"database is locked", false};
  put_json("a.json", meeting("a", {{"x", 1}}));
  EXPECT_EQ(pass().failed, 1u);
  EXPECT_EQ(names_in(spool_dir_), std::set<std::string>{"a.json"});
}

TEST_F(ReconcileTest, PassesPauseForTenSecondsAfterAFailure) {
  put("bad.json", "not json");
  put_json("a.json", meeting("a", {{"x", 1}}));
  ASSERT_EQ(pass().failed, 1u);

  clock_.advance(3s);
  put_json("b.json", meeting("b", {{"y", 2}}));
  const spool::PassSummary paused = pass();
  EXPECT_EQ(paused.outcome, spool::PassSummary::Outcome::backing_off);
  EXPECT_TRUE(names_in(spool_dir_).contains("b.json"));

  clock_.advance(7s);  // 10 s after the failure
  // 3 s + 7 s is exactly 10 s, so the limit itself already lets the pass run.
  const spool::PassSummary resumed = pass();
  EXPECT_EQ(resumed.outcome, spool::PassSummary::Outcome::ran);
  EXPECT_EQ(resumed.merged, 1u);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"bad.json.failed"}));
}

TEST_F(ReconcileTest, UnreadableFileStaysAndDoesNotHoldBackTheOthers) {
  // The name ends in .json, so the pass takes it, but reading a folder fails. That says nothing
  // about the content, so it is not set aside, and nothing about the database, so the pass does
  // not end and a.json is merged.
  fs::create_directory(spool_dir_ / "folder.json");  // read fails: a folder
  put_json("a.json", meeting("a", {{"x", 1}}));
  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.merged, 1u);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.set_aside, 0u);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"folder.json"}));
  const auto lines = events();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      event_line("spool_reconcile_failed", "other", "Is a directory")),
            lines.end());
}

TEST_F(ReconcileTest, SummaryFillsOnlyAnEmptyStoredSummary) {
  struct Case {
    std::string_view name;
    std::optional<std::string> stored;  // none: NULL
    json spooled;
    std::string_view after;
  };
  // What counts as empty differs on the two sides: a stored summary is filled when it is NULL or
  // has no characters, while a spooled one is left out when it is blank or not text. A spooled "
  // New  " is stored with its spaces.
  const Case cases[] = {
      {"null is filled", std::nullopt, "New", "New"},
      {"empty is filled", "", "  New  ", "  New  "},
      {"a summary stays", "Old", "New", "Old"},
      {"a blank spool summary is not applied", std::nullopt, " \n ", "NULL"},
      {"a summary that is not text is not applied", std::nullopt, 5, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec_ok_delete();
    // With no stored value no row is inserted; the merge then creates the card, whose summary is
    // NULL as TestStore does not write that column.
    if (c.stored) {
      ASSERT_TRUE(db_->exec(fmt::format("INSERT INTO conversations (id, title, created_at, "
                                        "updated_at, summary) VALUES ('m', 't', 1, 1, '{}')",
                                        *c.stored))
                      .has_value());
    }
    json m = meeting("m", {{"x", 1}});
    m["summary"] = c.spooled;
    put_json("m.json", m);
    ASSERT_EQ(pass().merged, 1u);
    EXPECT_EQ(rows(*db_, "SELECT summary FROM conversations WHERE id = 'm'"),
              (std::vector<std::vector<std::string>>{{std::string(c.after)}}));
  }
}

TEST_F(ReconcileTest, SummaryThatCannotBeWrittenKeepsTheFileForTheNextPass) {
  // The trigger fires just for an update of the summary column. The store's statement sets title,
  // updated_at and meeting_id, so the lines get in and the later summary update is what fails.
  // TEMP ties the trigger to this connection and leaves the file's schema alone.
  ASSERT_TRUE(db_->exec("CREATE TEMP TRIGGER no_summary BEFORE UPDATE OF summary ON conversations "
                        "BEGIN SELECT RAISE(ABORT, 'summary refused'); END")
                  .has_value());
  json m = meeting("m", {{"x", 1}});
  m["summary"] = "Notes";
  put_json("m.json", m);
  const spool::PassSummary first = pass();
  EXPECT_EQ(first.failed, 1u);
  EXPECT_EQ(first.set_aside, 0u);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"m.json"}));
  // The lines were committed before the summary was tried and are not taken back, so the file must
  // stay to bring the summary in later.
  EXPECT_EQ(lines_of("m"), (std::vector<std::vector<std::string>>{{"x", "1"}}));
  EXPECT_EQ(events(),
            (std::vector<std::string>{event_line("spool_reconcile_failed", "other",
                                                 "summary restore failed: summary refused")}));

  ASSERT_TRUE(db_->exec("DROP TRIGGER temp.no_summary").has_value());
  clock_.advance(10s);
  // The whole file is merged again: entry x is found by its fingerprint and skipped, and the empty
  // summary is filled.
  ASSERT_EQ(pass().merged, 1u);
  EXPECT_EQ(lines_of("m"), (std::vector<std::vector<std::string>>{{"x", "1"}}));  // no duplicate
  EXPECT_EQ(rows(*db_, "SELECT summary FROM conversations"),
            (std::vector<std::vector<std::string>>{{"Notes"}}));
}

// ---------------------------------------------------------------------------------
// What a pass leaves alone.

TEST_F(ReconcileTest, OnlyJsonFilesAreRead) {
  // None of the five names qualifies: .json must stand in lower case at the very end, with
  // something before it. Apart from notes.txt the contents are valid meetings, so a file read by
  // mistake would show up as a batch.
  put_json("m.json.tmp", meeting("tmp", {{"x", 1}}));
  put_json("m.JSON", meeting("upper", {{"x", 1}}));
  put_json("m.json.failed", meeting("aside", {{"x", 1}}));
  put("notes.txt", "hello");
  put_json(".json", meeting("hidden", {{"x", 1}}));
  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.merged, 0u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_EQ(names_in(spool_dir_).size(), 5u);
  EXPECT_TRUE(store_.batches.empty());
}

TEST_F(ReconcileTest, FileNamePlaysNoPart) {
  put_json("x.json", meeting("y", {{"a", 1}}));
  ASSERT_EQ(pass().merged, 1u);
  EXPECT_EQ(lines_of("y"), (std::vector<std::vector<std::string>>{{"a", "1"}}));
  EXPECT_TRUE(names_in(spool_dir_).empty());
}

TEST_F(ReconcileTest, NothingHappensWithoutASpoolFolderOrAStore) {
  fs::remove(spool_dir_);
  EXPECT_EQ(pass().outcome, spool::PassSummary::Outcome::no_spool);
  const fs::path bare = "brisvale.db";  // a path without a folder
  EXPECT_EQ(reconciler_.reconcile_into(host_, bare, "user-1", *db_).outcome,
            spool::PassSummary::Outcome::no_spool);

  fs::create_directory(spool_dir_);
  put_json("a.json", meeting("a", {{"x", 1}}));
  // An empty callable takes the appender away. With no store to give the batch to, the file must
  // wait under its own name, and this is not logged as a failure.
  reconciler_.set_appender({});
  EXPECT_EQ(pass().outcome, spool::PassSummary::Outcome::no_appender);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"a.json"}));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(ReconcileTest, AnnouncementThatFailsChangesNothing) {
  // The exception must stay inside the pass: the meeting is stored by then, so it still counts as
  // merged and its file goes.
  reconciler_.set_emitter([](std::string_view, std::string) { throw std::runtime_error("gone"); });
  put_json("a.json", meeting("a", {{"x", 1}}));
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_TRUE(names_in(spool_dir_).empty());
}

TEST_F(ReconcileTest, ASecondPassAtTheSameTimeReturnsWithoutWaiting) {
  put_json("a.json", meeting("a", {{"x", 1}}));
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  // Holds the first pass inside the append: it reports inside, then waits for release. Both flags
  // are guarded by the mutex and the waits use predicates, so neither an early notify nor a
  // spurious wake-up changes the outcome.
  store_.before_append = [&] {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::thread first([&] { EXPECT_EQ(pass().merged, 1u); });
  {
    // Goes on only when the first pass is known to be in the append, so the second pass surely
    // overlaps it.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  // A connection of its own, because db_ is in use by the other thread.
  sqlite::Connection second = open();
  EXPECT_EQ(pass_on(second).outcome, spool::PassSummary::Outcome::busy);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_EQ(store_.batches.size(), 1u);
}

// A meeting saved to the spool while its database could not be written reaches
// the database at the next open that can write.
TEST_F(ReconcileTest, MeetingSpooledWhileTheDatabaseIsUnwritableMergesAtTheNextOpen) {
  spool::Spool spool(
      spool::Options{.last_session_uid = [] { return std::optional<std::string>(); }});
  // Saves through Spool instead of put(), so the folder it works out from host_ must be the one
  // next to db_path_.
  const Result<fs::path> saved =
      spool.save(host_, meeting("meet_1718000000000_q", {{"before the crash", 1718000000500}}),
                 "database is read-only");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_TRUE(fs::exists(spool_dir_ / "meet_1718000000000_q.json"));

  {
    // The store's write fails on this connection. That is a database failure and not one of the
    // content, so the file stays for a later pass.
    sqlite::Connection read_only = open(sqlite::OpenMode::read_only);
    const spool::PassSummary refused = pass_on(read_only);
    EXPECT_EQ(refused.failed, 1u);
    EXPECT_EQ(refused.set_aside, 0u);
  }
  EXPECT_TRUE(fs::exists(spool_dir_ / "meet_1718000000000_q.json"));
  const auto lines = events();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("event=spool_reconcile_failed class=readonly "))
      << lines.back();

  clock_.advance(10s);
  db_.reset();
  db_.emplace(open());  // the next keyed open
  EXPECT_EQ(pass().merged, 1u);
  // created_at is the time in the id, updated_at the entry's time, 500 ms later.
  EXPECT_EQ(cards(), (std::vector<std::vector<std::string>>{{"meet_1718000000000_q", "Weekly",
                                                             "1718000000000", "1718000000500",
                                                             "NULL", "NULL"}}));
  EXPECT_EQ(lines_of("meet_1718000000000_q"),
            (std::vector<std::vector<std::string>>{{"before the crash", "1718000000500"}}));
  EXPECT_FALSE(fs::exists(spool_dir_ / "meet_1718000000000_q.json"));
}

// ---------------------------------------------------------------------------------
// Line logs of live meetings.

// A log as a process that died left it: one line per shown line, the last one
// cut off in the middle of its write.
std::string line_log_text(std::string_view id, const std::vector<json>& entries,
                          std::string_view title = "Weekly") {
  // Each line is a complete record: the whole card with a list of one entry, closed by a line
  // feed. Texts from two calls can be joined, and a caller that wants a cut-off end shortens the
  // text itself.
  std::string text;
  for (const json& entry : entries) {
    const json line = {{"conversationId", id},
                       {"title", title},
                       {"createdAt", 1718000000000},
                       {"updatedAt", 1718000009000},
                       {"meetingId", "backend-3"},
                       {"entries", json::array({entry})},
                       {"version", 1}};
    text += line.dump() + "\n";
  }
  return text;
}

json line_entry(std::string_view id, std::string_view text, std::int64_t at) {
  return {{"id", id}, {"text", text}, {"timestamp", at}};
}

TEST_F(ReconcileTest, ALineLogNobodyHoldsIsMergedInOrderAndRemoved) {
  std::string log =
      line_log_text("meet_1718000000000_l",
                    {line_entry("u1", "[Mic] good morning", 1718000001000),
                     line_entry("u2", "[R1] shall we start", 1718000002000),
                     line_entry("u2", "[R1] shall we start", 1718000002000),  // given twice
                     json{{"id", "u3"}, {"text", "no time"}},  // no store could take it
                     line_entry("u4", "[Mic] yes", 1718000004000)});
  log += line_log_text("another_meeting", {line_entry("x1", "not this card", 5)});
  // The first 40 characters end right after the id: 19 up to its opening quote, 20 for the id, 1
  // for the closing quote. That is no valid JSON and has no line feed, so neither u5 nor "Last
  // title" may reach the card.
  log += line_log_text("meet_1718000000000_l", {line_entry("u5", "cut off", 6)}, "Last title")
             .substr(0, 40);
  put("meet_1718000000000_l.0123456789abcdef.jsonl", log);

  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.merged, 1u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_TRUE(names_in(spool_dir_).empty());
  EXPECT_EQ(cards(), (std::vector<std::vector<std::string>>{{"meet_1718000000000_l", "Weekly",
                                                             "1718000000000", "1718000009000",
                                                             "backend-3", "NULL"}}));
  // Three lines remain: the repeated u2 is stored once, u3 has no time and is left out by itself,
  // and the line of another_meeting does not belong to this card. In a spool file an entry without
  // a time refuses the whole batch; in a log it costs that line alone.
  EXPECT_EQ(lines_of("meet_1718000000000_l"),
            (std::vector<std::vector<std::string>>{{"[Mic] good morning", "1718000001000"},
                                                   {"[R1] shall we start", "1718000002000"},
                                                   {"[Mic] yes", "1718000004000"}}));
  EXPECT_EQ(emitted_,
            (std::vector<std::pair<std::string, std::string>>{
                {"spool-reconciled", R"({"conversationId":"meet_1718000000000_l","entries":3})"}}));
  EXPECT_EQ(events(),
            (std::vector<std::string>{event_line("spool_reconciled", "info", "entries=3")}));
}

TEST_F(ReconcileTest, ALineLogItsMeetingStillWritesIsLeftAlone) {
  spool::Spool spool(
      spool::Options{.last_session_uid = [] { return std::optional<std::string>(); }});
  // Holds the lock on the log from the first append until close, so the pass cannot take the log
  // although it runs in the same process.
  spool::LineLogs logs;
  const json card = {{"conversationId", "meet_live"}, {"title", "Weekly"}};
  const Result<fs::path> written =
      logs.append(host_, spool, card, line_entry("u1", "first line", 1000));
  ASSERT_TRUE(written.has_value()) << written.error();
  ASSERT_TRUE(logs.append(host_, spool, card, line_entry("u2", "second line", 2000)).has_value());

  EXPECT_EQ(pass().merged, 0u);
  EXPECT_TRUE(store_.batches.empty());
  EXPECT_TRUE(fs::exists(*written));
  EXPECT_TRUE(emitted_.empty());

  // The meeting ended without the card holding its lines: the next pass merges.
  ASSERT_TRUE(logs.close("meet_live", false).has_value());
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_EQ(lines_of("meet_live"), (std::vector<std::vector<std::string>>{
                                       {"first line", "1000"}, {"second line", "2000"}}));
  EXPECT_FALSE(fs::exists(*written));
}

TEST_F(ReconcileTest, ASpoolFileMergesBeforeTheLineLogOfItsMeeting) {
  json whole = meeting("meet_o", {});
  whole["entries"] = {line_entry("u1", "one", 1), line_entry("u2", "two", 2),
                      line_entry("u3", "three", 3)};
  put_json("meet_o.json", whole);
  // Both files hold u2 and u3. With the spool file first, the log adds just u4 and the order is
  // one to four; the other way round, one would come last, after four.
  put("meet_o.00000000000000aa.jsonl",
      line_log_text("meet_o", {line_entry("u2", "two", 2), line_entry("u3", "three", 3),
                               line_entry("u4", "four", 4)}));
  EXPECT_EQ(pass().merged, 2u);
  EXPECT_EQ(lines_of("meet_o"), (std::vector<std::vector<std::string>>{
                                    {"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"}}));
  EXPECT_TRUE(names_in(spool_dir_).empty());
}

TEST_F(ReconcileTest, AnEmptyLineLogGoesAndOneWithoutAReadableLineIsSetAside) {
  put("meet_e.00000000000000aa.jsonl", "");
  put("meet_g.00000000000000bb.jsonl", "{\"conversationId\": \"meet_g\"\n");
  const spool::PassSummary summary = pass();
  EXPECT_EQ(summary.merged, 0u);
  // The empty log has nothing to keep and is removed without counting as merged. The other one
  // lacks its closing brace, so no line parses, but it has content and is kept under .failed.
  EXPECT_EQ(summary.set_aside, 1u);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"meet_g.00000000000000bb.jsonl.failed"}));
  EXPECT_TRUE(store_.batches.empty());
  EXPECT_EQ(events().front(),
            event_line("spool_reconcile_failed", "other", "parse failed: no readable line"));
}

TEST_F(ReconcileTest, ADatabaseFailureKeepsTheLineLogForTheNextPass) {
  put("meet_d.00000000000000aa.jsonl", line_log_text("meet_d", {line_entry("u1", "kept", 1)}));
  // A log follows the rule of a spool file: a database failure leaves its name alone, and the next
  // pass after the 10 s pause stores the line.
  store_.refuse = spool::AppendRefusal{"database is locked", false};
  EXPECT_EQ(pass().failed, 1u);
  EXPECT_EQ(names_in(spool_dir_), (std::set<std::string>{"meet_d.00000000000000aa.jsonl"}));

  store_.refuse.reset();
  clock_.advance(10s);
  EXPECT_EQ(pass().merged, 1u);
  EXPECT_EQ(lines_of("meet_d"), (std::vector<std::vector<std::string>>{{"kept", "1"}}));
  EXPECT_TRUE(names_in(spool_dir_).empty());
}

}  // namespace

namespace {

// The same through the keyed open itself: the spool merge is the open's hook.
TEST(ReconcileAtOpen, MeetingSpooledWhileTheDatabaseIsUnwritableMergesAtTheNextKeyedOpen) {
  test_support::TempDir dir("bv-reconcile-open");
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                         {"HOME", (dir.path() / "home").string()}};
  core::clock::ManualClock clock;
  plog::PersistenceLog log(
      plog::Options{.env = &env, .clock = &clock, .folder = dir.path() / "logs", .backend_url = [] {
                      return std::string("https://b");
                    }});
  // The order of these objects matters: the host's hook refers to reconciler, reconciler to store,
  // and log to env and clock, so each is declared before its user and destroyed after it.
  TestStore store;
  spool::Reconciler reconciler({.append = store.appender()});
  db::user_db::host::Host host;
  host.env = &env;
  host.clock = &clock;
  host.temp_dir = dir.path() / "tmp";
  host.persistence_log = &log;
  host.signed_in_uid = []() -> Result<std::string> { return std::string("user-1"); };
  host.stored_key = [](std::string_view) { return std::optional<std::string>("passphrase"); };
  host.may_wait_for_runtime = [] { return false; };
  // The open calls this with its own connection. The returned summary is dropped, so a failed
  // merge does not reach the open's result.
  host.merge_spool = [&](const db::user_db::host::Host& h, const fs::path& path,
                         const std::string& uid, sqlite::Connection& connection) {
    reconciler.reconcile_into(h, path, uid, connection);
  };

  // The database cannot take the meeting: the interface spools it.
  spool::Spool spool(
      spool::Options{.last_session_uid = [] { return std::optional<std::string>(); }});
  json m = {{"conversationId", "meet_1718000000000_q"},
            {"title", "Planning"},
            {"summary", "Decided things"},
            {"entries",
             json::array({{{"text", "[R1] before the crash"}, {"timestamp", 1718000000500}}})}};
  const Result<fs::path> saved = spool.save(host, m, "attempt to write a readonly database");
  ASSERT_TRUE(saved.has_value()) << saved.error();

  store.refuse = spool::AppendRefusal{"attempt to write a readonly database", false};
  {
    auto refused = db::user_db::connection::prepare_and_open(host);
    ASSERT_TRUE(refused.has_value()) << refused.error();  // the merge never fails the open
  }
  EXPECT_TRUE(fs::exists(*saved));

  store.refuse.reset();
  clock.advance(10s);
  // The merge runs inside this call, so the file is gone and the rows are there when it returns.
  auto opened = db::user_db::connection::prepare_and_open(host);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_FALSE(fs::exists(*saved));
  // TestStore does not write summaries, so "Decided things" must come from the reconciler's own
  // step besides the append.
  EXPECT_EQ(
      rows(opened->connection,
           "SELECT id, title, created_at, updated_at, summary FROM conversations"),
      (std::vector<std::vector<std::string>>{{"meet_1718000000000_q", "Planning", "1718000000000",
                                              "1718000000500", "Decided things"}}));
  EXPECT_EQ(rows(opened->connection, "SELECT text, timestamp FROM conversation_transcript_entries"),
            (std::vector<std::vector<std::string>>{{"[R1] before the crash", "1718000000500"}}));

  std::vector<std::string> merge_events;
  for (const std::string& line : test_support::split_lines(
           test_support::read_file(dir.path() / "logs" / "persistence.log"))) {
    const std::string event = line.substr(line.find(' ') + 1);
    // The search for the space starts at 6, just behind "event=", so "event=spool_reconciled
    // class=info" is cut to "event=spool_reconciled". Events with another start are left out.
    if (event.starts_with("event=spool_"))
      merge_events.push_back(event.substr(0, event.find(' ', 6)));
  }
  // One event for each step in order: the save, the refused merge of the first open and the merge
  // of the second.
  EXPECT_EQ(merge_events,
            (std::vector<std::string>{"event=spool_written", "event=spool_reconcile_failed",
                                      "event=spool_reconciled"}));
}

}  // namespace
