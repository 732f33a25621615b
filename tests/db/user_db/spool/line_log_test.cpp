// The line log of a live meeting as its writer keeps it: one private file per
// meeting and run, one spool-form line per shown transcript line, the shared
// lock held while the meeting runs, the log removed when the card holds every
// line and kept otherwise, refusals that leave the log as it was.
#include "db/user_db/spool/line_log.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/unique_fd.h"
#include "db/user_db/host.h"
#include "db/user_db/spool/spool.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace spool = db::user_db::spool;
using nlohmann::json;

// Gives 0 when stat fails, which none of the expected modes equals, so a missing file shows as a
// failed comparison.
unsigned line_log_mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Whether another open file could take the exclusive lock a merge takes.
bool lockable(const fs::path& path) {
  // flock ties the lock to the open file, not to the process, so this second open conflicts with
  // the lock that logs_ holds in the same process. LOCK_NB makes a conflict return at once instead
  // of waiting. A file that cannot be opened counts as not lockable.
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.is_open() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

class LineLogTest : public ::testing::Test {
 protected:
  // last_session_uid gives nothing, so the user id comes from signed_in_uid alone; a test that
  // makes that one fail has no user at all.
  LineLogTest()
      : env_{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"HOME", (dir_.path() / "home").string()}},
        spool_(spool::Options{.last_session_uid = [] { return std::optional<std::string>(); }}) {
    host_.env = &env_;
    host_.clock = &clock_;
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("user-1"); };
  }

  fs::path spool_dir() const {
    return dir_.path() / "config" / "io.brisvale.brisvale" / "profiles" / "user-1" / "spool";
  }
  static json card(std::string_view id, std::string_view title = "Meeting - 2024-06-10 09:30") {
    return {{"conversationId", id},
            {"title", title},
            {"createdAt", 1718000000000},
            {"updatedAt", 1718000001000},
            {"meetingId", "backend-7"}};
  }
  static json entry(std::string_view id, std::string_view text, std::int64_t at) {
    return {{"id", id}, {"text", text}, {"timestamp", at}};
  }
  Result<fs::path> append(const json& card_json, const json& entry_json) {
    return logs_.append(host_, spool_, card_json, entry_json);
  }

  // Comes first, as env_ takes its folders from it.
  test_support::TempDir dir_{"bv-line-log"};
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  db::user_db::host::Host host_;
  spool::Spool spool_;
  spool::LineLogs logs_;
};

TEST_F(LineLogTest, EachLineIsOneSpoolFormLineOfAPrivateLockedLog) {
  const Result<fs::path> first = append(card("meet_1"), entry("u1", "[Mic] Hello there", 1001));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->parent_path(), spool_dir());
  EXPECT_TRUE(
      std::regex_match(first->filename().string(), std::regex("meet_1\\.[0-9a-f]{16}\\.jsonl")))
      << *first;
  EXPECT_EQ(line_log_mode_of(spool_dir()), 0700u);
  EXPECT_EQ(line_log_mode_of(*first), 0600u);

  // The first line was written before this step, so its spooledAt is the clock's present time
  // minus 1000 ms.
  clock_.advance(std::chrono::seconds(1));
  json later = card("meet_1", "Weekly sync");
  later["kept"] = {{"b", 2}, {"a", 1}};
  const Result<fs::path> second = append(later, entry("u2", "[R1] Yes.", 1002));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, *first);

  const std::vector<std::string> lines = test_support::split_lines(test_support::read_file(*first));
  ASSERT_EQ(lines.size(), 2u);
  // nlohmann::json writes object keys in alphabetical order, which is why the expected line starts
  // with conversationId and ends with version, whatever order the card was built in. spooledAt and
  // version are added to the card, and the entry is wrapped in a list of one.
  EXPECT_EQ(lines[0],
            R"({"conversationId":"meet_1","createdAt":1718000000000,)"
            R"("entries":[{"id":"u1","text":"[Mic] Hello there","timestamp":1001}],)"
            R"("meetingId":"backend-7","spooledAt":)" +
                std::to_string(clock_.unix_millis() - 1000) +
                R"(,"title":"Meeting - 2024-06-10 09:30","updatedAt":1718000001000,"version":1})");
  // Each line carries the card as it was at that call: the second has the new title and the extra
  // field, the first keeps the old title.
  EXPECT_EQ(json::parse(lines[1])["title"], "Weekly sync");
  EXPECT_EQ(json::parse(lines[1])["kept"], (json{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(test_support::read_file(*first).back(), '\n');

  // The meeting runs: a merge cannot take the log.
  EXPECT_FALSE(lockable(*first));
  EXPECT_EQ(logs_.open_path(), *first);
}

TEST_F(LineLogTest, AStoredMeetingsLogGoesAndAnUnstoredOneIsLeftUnlocked) {
  const Result<fs::path> stored = append(card("meet_1"), entry("u1", "first words", 1));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // The second argument tells whether the card holds the lines: true removes the log, false keeps
  // the file and gives up its lock.
  ASSERT_TRUE(logs_.close("meet_1", true).has_value());
  EXPECT_FALSE(fs::exists(*stored));
  EXPECT_EQ(logs_.open_path(), std::nullopt);

  // A second run of the same meeting (resumed) writes a log of its own.
  const Result<fs::path> kept = append(card("meet_1"), entry("u2", "more words", 2));
  ASSERT_TRUE(kept.has_value()) << kept.error();
  // The hexadecimal part of the name differs between the two runs, so a resumed meeting does not
  // write into a log of its earlier run.
  EXPECT_NE(*kept, *stored);
  ASSERT_TRUE(logs_.close("meet_1", false).has_value());
  EXPECT_TRUE(fs::exists(*kept));
  EXPECT_TRUE(lockable(*kept));

  // Ending a meeting without a log, or another one's, changes nothing.
  EXPECT_TRUE(logs_.close("meet_1", true).has_value());
  EXPECT_TRUE(logs_.close("other", true).has_value());
  EXPECT_TRUE(fs::exists(*kept));
}

TEST_F(LineLogTest, TheFirstLineOfAnotherMeetingLeavesThePreviousLogForTheMerge) {
  const Result<fs::path> a = append(card("meet_a"), entry("a1", "words of a", 1));
  ASSERT_TRUE(a.has_value()) << a.error();
  const Result<fs::path> b = append(card("meet_b"), entry("b1", "words of b", 2));
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_NE(*a, *b);
  // Just one log is held at a time: the first line of meet_b releases the lock on meet_a's log
  // without an explicit close.
  EXPECT_TRUE(lockable(*a));
  EXPECT_FALSE(lockable(*b));
}

TEST_F(LineLogTest, RefusalsLeaveTheLogAsItWas) {
  const Result<fs::path> log = append(card("meet_1"), entry("u1", "kept words", 1));
  ASSERT_TRUE(log.has_value()) << log.error();
  const std::string before = test_support::read_file(*log);
  struct Case {
    std::string name;
    json card;
    json entry;
    std::string failure;
  };
  json no_id = card("meet_1");
  no_id.erase("conversationId");
  // Each refusal happens while meet_1's log is open, also for a valid card with a bad entry. In
  // the last case the text alone has max_line_bytes bytes, so the JSON around it takes the line
  // over the limit.
  const Case cases[] = {
      {"no conversation id", no_id, entry("u", "x", 1), "invalid conversation id"},
      {"an id with a dot", card("meet.1"), entry("u", "x", 1), "invalid conversation id"},
      {"not an object", json::array({"meet_1"}), entry("u", "x", 1), "invalid conversation id"},
      {"an entry without text", card("meet_1"), json{{"id", "u"}, {"timestamp", 1}},
       "invalid transcript entry"},
      {"a timestamp with a fraction", card("meet_1"),
       json{{"id", "u"}, {"text", "x"}, {"timestamp", 1.5}}, "invalid transcript entry"},
      {"an entry that is text", card("meet_1"), json("hello"), "invalid transcript entry"},
      {"a line over a mebibyte", card("meet_1"),
       entry("u", std::string(spool::max_line_bytes, 'x'), 1), "transcript too large to spool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<fs::path> refused = append(c.card, c.entry);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.failure);
  }
  // Neither a partial line nor a closed log may be left: the meeting must be able to go on writing
  // to the same file.
  EXPECT_EQ(test_support::read_file(*log), before);
  EXPECT_EQ(logs_.open_path(), *log);
}

TEST_F(LineLogTest, NoUserNoLog) {
  // Replaces the callback set by the constructor. The spool folder lies in the user's profile, so
  // without an id there is no place for a log.
  host_.signed_in_uid = []() -> Result<std::string> { return error("Unauthorized"); };
  const Result<fs::path> refused = append(card("meet_1"), entry("u1", "words", 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "no user id to spool under");
}

}  // namespace
