/*
 * Drives saves and status lookups against a real temporary folder, then checks the resulting
 * files, their permission bits and the persistence log. The fixture's callbacks read its user
 * fields at call time, so a test switches user by assigning a field before the next call. Time
 * comes from a manual clock, which decides both the stored timestamp and whether a save may log a
 * line. Expected paths and log lines are built in the tests, so a change to the folder layout or
 * the log format shows up here.
 */
#include "db/user_db/spool/spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace spool = db::user_db::spool;
namespace plog = db::user_db::plog;
using namespace std::chrono_literals;
using nlohmann::json;

// Returns the permission bits with the setuid, setgid and sticky bits, leaving out the file type.
// A path that cannot be examined gives 0, which matches neither 0700 nor 0600, so a missing file
// fails the mode checks.
unsigned spool_mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The persistence log's lines, each without its time.
std::vector<std::string> log_events(const fs::path& file) {
  std::vector<std::string> out;
  // A line without a space is kept whole: find gives npos, and npos + 1 wraps to 0.
  for (const std::string& line : test_support::split_lines(test_support::read_file(file)))
    out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

// A signed-in user (or none), the user opened last (or none), a manual clock and
// a private persistence log, all inside one temporary folder.
class SpoolTest : public ::testing::Test {
 protected:
  // The host keeps pointers to the environment, clock and log, which are members of the same
  // fixture and so live as long as it does. The lambdas capture this and must not be called once
  // the fixture is gone.
  SpoolTest()
      : env_{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"HOME", (dir_.path() / "home").string()}},
        log_(plog::Options{.env = &env_,
                           .clock = &clock_,
                           .folder = dir_.path() / "logs",
                           .backend_url = [] { return std::string("https://api.example"); }}),
        spool_(spool::Options{.last_session_uid = [this] { return last_uid_; }}) {
    host_.env = &env_;
    host_.clock = &clock_;
    host_.temp_dir = dir_.path() / "tmp";
    host_.persistence_log = &log_;
    // Evaluated on each call rather than captured as a value, so resetting signed_in_ halfway
    // through a test acts as a sign-out.
    host_.signed_in_uid = [this]() -> Result<std::string> {
      if (signed_in_) return *signed_in_;
      return error("Unauthorized");
    };
  }

  // Only builds the path. Tests that need the folder beforehand must create it themselves.
  fs::path profile(std::string_view uid) const {
    return dir_.path() / "config" / "io.brisvale.brisvale" / "profiles" / uid;
  }
  fs::path spool_dir(std::string_view uid) const { return profile(uid) / "spool"; }
  std::vector<std::string> events() const {
    return log_events(dir_.path() / "logs" / "persistence.log");
  }

  static json meeting(std::string_view id, std::size_t entries = 2) {
    json m = {{"conversationId", id}, {"title", "Weekly"}, {"entries", json::array()}};
    for (std::size_t i = 0; i < entries; ++i)
      m["entries"].push_back({{"text", "line " + std::to_string(i)}, {"timestamp", 1000 + i}});
    return m;
  }

  // Must stay the first member: the initializers of env_ and log_ use its path, and reverse
  // destruction keeps the folder in place until the other members are gone.
  test_support::TempDir dir_{"bv-spool"};
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  plog::PersistenceLog log_;
  db::user_db::host::Host host_;
  // By default a user is signed in but none counts as opened last. The two fields are independent,
  // and the log line takes its uid from the second one.
  std::optional<std::string> signed_in_ = "user-1";
  std::optional<std::string> last_uid_;
  spool::Spool spool_;
};

// An id is 1 to 128 ASCII letters, digits, underscores or hyphens. Dots and slashes are refused,
// which matters because the id becomes part of a file name.
TEST(ConversationId, Rule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The case with an embedded zero byte passes its length explicitly. Built from the literal
  // alone, the string would stop at the zero and become the valid id "a".
  const Case cases[] = {
      {"a", true},
      {"meet_1718000000000_a1", true},
      {"A-Z_az-09", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {"", false},
      {"a.b", false},
      {"a/b", false},
      {"..", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {std::string("a\0b", 3), false},
      {"a\\b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(spool::is_valid_conversation_id(c.id), c.valid);
  }
}

TEST_F(SpoolTest, FolderBelongsToTheSignedInUserElseTheUserOpenedLast) {
  struct Case {
    std::string_view name;
    std::optional<std::string> signed_in;
    std::optional<std::string> last_uid;
    std::optional<std::string> folder_of;  // none: the error below
    std::string_view error;
  };
  // In the first row both users are set and differ, which proves the signed-in one wins. The last
  // row must fail on the id itself, since joining "../evil" to the profiles folder would lead
  // outside it.
  const Case cases[] = {
      {"signed in", "user-1", "user-2", "user-1", ""},
      {"signed out after an open", std::nullopt, "user-2", "user-2", ""},
      {"nobody at all", std::nullopt, std::nullopt, std::nullopt, "no user id to spool under"},
      {"a user id that is no folder name", "../evil", std::nullopt, std::nullopt,
       "invalid user id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signed_in_ = c.signed_in;
    last_uid_ = c.last_uid;
    const Result<fs::path> got = spool_.dir(host_);
    if (c.folder_of) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, spool_dir(*c.folder_of));
      EXPECT_FALSE(fs::exists(*got)) << "resolving does not create the folder";
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(SpoolTest, SaveRefusesAnythingButAnObjectWithAValidId) {
  const json cases[] = {
      json::array({"conversationId", "a"}),
      json("a"),
      json(nullptr),
      json(7),
      json::object(),
      json{{"conversationId", 5}},
      json{{"conversationId", ""}},
      json{{"conversationId", "a.b"}},
      json{{"conversationId", "../a"}},
      json{{"conversationId", std::string(129, 'x')}},
  };
  // Wrong JSON types, a missing id and a malformed id all give the same error, so callers cannot
  // tell them apart by its text.
  for (const json& c : cases) {
    SCOPED_TRACE(c.dump());
    const Result<fs::path> saved = spool_.save(host_, c, "autosave");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "invalid conversation id");
  }
  // The id is checked before anything is touched. A first successful save would have created the
  // folder and logged a line, so finding neither shows that the refusal came first.
  EXPECT_FALSE(fs::exists(spool_dir("user-1")));
  EXPECT_TRUE(events().empty());
}

TEST_F(SpoolTest, SaveWritesTheMeetingCompactlyWithSortedKeysAndTheSystemKeys) {
  // The page's own version, reason and spooledAt must lose to the spool's values: 7 becomes 1, for
  // example. Unknown keys such as zeta and explicit nulls must survive.
  const json sent = json::parse(R"({
      "title": "Weekly",
      "conversationId": "meet_1",
      "version": 7, "reason": "sent by the page", "spooledAt": 1,
      "zeta": {"b": 1, "a": [1, {"y": 2, "x": null}]},
      "entries": [{"text": "hi", "timestamp": 5, "speakerTag": "R1"}],
      "meetingId": null
  })");
  const Result<fs::path> saved = spool_.save(host_, sent, "autosave");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, spool_dir("user-1") / "meet_1.json");
  const std::string expected =
      R"({"conversationId":"meet_1","entries":[{"speakerTag":"R1","text":"hi","timestamp":5}],)"
      R"("meetingId":null,"reason":"autosave","spooledAt":)" +
      std::to_string(clock_.unix_millis()) +
      R"(,"title":"Weekly","version":1,"zeta":{"a":[1,{"x":null,"y":2}],"b":1}})";
  // Comparing raw text rather than parsed JSON also catches stray whitespace and a changed key
  // order, at the nested levels too. The timestamp can be predicted because the clock has not
  // moved since the save.
  EXPECT_EQ(test_support::read_file(*saved), expected);

  EXPECT_EQ(spool_mode_of(spool_dir("user-1")), 0700u);
  EXPECT_EQ(spool_mode_of(*saved), 0600u);
  EXPECT_FALSE(fs::exists(spool_dir("user-1") / "meet_1.json.tmp"));

  // A later save replaces the whole file.
  clock_.advance(1s);
  ASSERT_TRUE(spool_.save(host_, meeting("meet_1", 0), "again").has_value());
  const json reread = json::parse(test_support::read_file(*saved));
  EXPECT_EQ(reread["reason"], "again");
  EXPECT_EQ(reread["entries"], json::array());
  // The second meeting has no zeta, so finding it here would mean the old content had been merged
  // into the new.
  EXPECT_FALSE(reread.contains("zeta"));
}

TEST_F(SpoolTest, ExistingFolderAndTemporaryFileAreMadePrivate) {
  // A mode passed when a folder or file is created has no effect on one that already exists.
  // Starting from 0755 and 0644 therefore shows that save tightens the permissions explicitly.
  fs::create_directories(spool_dir("user-1"));
  fs::permissions(spool_dir("user-1"), fs::perms(0755));
  test_support::write_file(spool_dir("user-1") / "m.json.tmp", "left by a failed save");
  fs::permissions(spool_dir("user-1") / "m.json.tmp", fs::perms(0644));
  const Result<fs::path> saved = spool_.save(host_, meeting("m"), "autosave");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(spool_mode_of(spool_dir("user-1")), 0700u);
  EXPECT_EQ(spool_mode_of(*saved), 0600u);
  EXPECT_FALSE(fs::exists(spool_dir("user-1") / "m.json.tmp"));
}

TEST_F(SpoolTest, LeftoverTemporaryFileLongerThanTheNewContentLeavesNoTail) {
  // A save that reused the leftover without truncating it would keep its tail
  // after the new JSON, and the merge would later set the file aside.
  fs::create_directories(spool_dir("user-1"));
  test_support::write_file(spool_dir("user-1") / "m.json.tmp", std::string(64 * 1024, 'x'));
  const Result<fs::path> saved = spool_.save(host_, meeting("m"), "autosave");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const std::string text = test_support::read_file(*saved);
  // The parser rejects anything but whitespace after the JSON value, so even one leftover x would
  // fail this check.
  ASSERT_TRUE(json::accept(text)) << text.substr(0, 200);
  EXPECT_EQ(json::parse(text)["conversationId"], "m");
  EXPECT_LT(text.size(), 64u * 1024u);
}

TEST_F(SpoolTest, ReasonIsCutToSixtyCharactersInTheFileButLoggedWhole) {
  std::string reason;
  for (int i = 0; i < 100; ++i) reason += "\xc3\xa9";  // 100 characters, 200 bytes
  const Result<fs::path> saved = spool_.save(host_, meeting("m"), reason);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const json stored = json::parse(test_support::read_file(*saved));
  // Each character takes two bytes, so 60 characters are 120 bytes. A limit counted in bytes would
  // have kept only 30 of them.
  EXPECT_EQ(stored["reason"], reason.substr(0, 120));
  const auto lines = events();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" reason=" + reason)) << lines[0];
}

TEST_F(SpoolTest, SizeLimitIsFortyMebibytesOfSerializedText) {
  // Find the overhead of the meeting around a filler string, then fill to the limit.
  json m = meeting("big", 0);
  m["filler"] = "";
  ASSERT_TRUE(spool_.save(host_, m, "r").has_value());
  const fs::path file = spool_dir("user-1") / "big.json";
  // Measured from the file because save adds its own keys. The clock stands still and the reason
  // stays the same, so this size holds for the later saves, and each 'a' in the filler adds
  // exactly one byte.
  const std::size_t overhead = test_support::read_file(file).size();

  m["filler"] = std::string(spool::max_spool_bytes - overhead, 'a');
  const Result<fs::path> at_limit = spool_.save(host_, m, "r");
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  // The limit is inclusive: a file of exactly max_spool_bytes is accepted.
  EXPECT_EQ(fs::file_size(file), spool::max_spool_bytes);

  // The filler grows by one byte and the title by another ("Weekly" has 6 letters, "changed" 7),
  // so this text is two bytes over the limit.
  m["filler"] = std::string(spool::max_spool_bytes - overhead + 1, 'a');
  m["title"] = "changed";
  const Result<fs::path> over = spool_.save(host_, m, "r");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "transcript too large to spool");
  EXPECT_EQ(fs::file_size(file), spool::max_spool_bytes);  // the previous file stands
  EXPECT_FALSE(fs::exists(spool_dir("user-1") / "big.json.tmp"));
}

TEST_F(SpoolTest, FailedWritesLeaveThePreviousFileAndTheLogAlone) {
  ASSERT_TRUE(spool_.save(host_, meeting("m"), "first").has_value());
  const fs::path file = spool_dir("user-1") / "m.json";
  const std::string before = test_support::read_file(file);
  const std::size_t lines_before = events().size();
  clock_.advance(10s);  // the pacing would allow a line

  struct Case {
    std::string_view name;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string id;
    std::string error;
  };
  // The two cases fail at different stages. A directory at the temporary path stops the write
  // itself, while a non-empty directory at the final path lets the write succeed and makes the
  // replacement fail.
  const Case cases[] = {
      {"temporary file cannot be written",
       [&] { fs::create_directory(spool_dir("user-1") / "m.json.tmp"); },
       [&] { fs::remove(spool_dir("user-1") / "m.json.tmp"); }, "m",
       "write spool failed: Is a directory"},
      {"spool file cannot be replaced",
       [&] { fs::create_directories(spool_dir("user-1") / "d.json" / "inside"); },
       [&] { fs::remove_all(spool_dir("user-1") / "d.json"); }, "d",
       "install spool failed: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const Result<fs::path> saved = spool_.save(host_, meeting(c.id), "second");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
    // The undo has to run before the checks, because in the first case the obstacle sits at the
    // temporary path itself. In the second case the check below shows that save removed the
    // temporary file it had written.
    c.undo();
    EXPECT_EQ(test_support::read_file(file), before);
    EXPECT_FALSE(fs::exists(spool_dir("user-1") / (c.id + ".json.tmp")));
  }
  EXPECT_EQ(events().size(), lines_before);
}

TEST_F(SpoolTest, FolderThatCannotBeCreated) {
  fs::create_directories(profile("user-1"));
  test_support::write_file(spool_dir("user-1"), "a file where the folder goes");
  const Result<fs::path> saved = spool_.save(host_, meeting("m"), "r");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "create spool dir failed: Not a directory");

  // With no opened user either, save now fails while resolving the user and never gets as far as
  // the blocked folder, hence the different error.
  signed_in_.reset();
  const Result<fs::path> nobody = spool_.save(host_, meeting("m"), "r");
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error(), "no user id to spool under");
  // The first successful save always logs, so an empty log means that neither failure wrote a
  // line.
  EXPECT_TRUE(events().empty());
}

TEST_F(SpoolTest, SpoolWrittenLineAtMostEveryFiveSecondsAcrossMeetings) {
  // The log line takes its uid from the user opened last, not from the signed-in one; without this
  // it would read uid=none.
  last_uid_ = "user-1";
  struct Step {
    std::chrono::milliseconds advance;  // before the save
    std::string id;
    std::string reason;
    bool logged;
  };
  // Saves fall at 0, 2, 4.999, 5, 9 and 10 seconds, and lines are due at 0, 5 and 10. The interval
  // runs from the last line written, so an unlogged save does not restart it, and meetings a and b
  // share it.
  const Step steps[] = {
      {0ms, "a", "autosave", true},  // the first save of the process always writes one
      {2s, "a", "autosave", false},
      {2999ms, "b", "database is locked", false},  // 4.999 s after the line
      {1ms, "b", "database is locked", true},      // 5 s after it
      {4s, "a", "autosave", false},
      {1s, "a", "autosave", true},
  };
  std::size_t expected_lines = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id + " " + std::to_string(s.advance.count()));
    clock_.advance(s.advance);
    const Result<fs::path> saved = spool_.save(host_, meeting(s.id, 3), s.reason);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    if (s.logged) ++expected_lines;
    const auto lines = events();
    ASSERT_EQ(lines.size(), expected_lines);
    if (s.logged) {
      const std::size_t bytes = fs::file_size(*saved);
      // The user id and the backend address appear only as short hashes, while the reason is
      // written out. The byte count must equal the size of the file on disk.
      EXPECT_EQ(lines.back(),
                "event=spool_written class=" + std::string(plog::error_class(s.reason)) +
                    " uid=" + plog::short_hash("user-1") +
                    " origin=" + plog::short_hash("https://api.example") +
                    " key=- entries=3 bytes=" + std::to_string(bytes) + " reason=" + s.reason);
    }
  }
}

TEST_F(SpoolTest, SpoolWrittenLineWithoutAnOpenedUser) {
  // Only the id is validated, so entries of the wrong type are still saved and merely count as 0
  // in the log line.
  ASSERT_TRUE(spool_.save(host_, json{{"conversationId", "m"}, {"entries", "not a list"}}, "r")
                  .has_value());
  const auto lines = events();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" uid=none "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" entries=0 "), std::string::npos) << lines[0];
}

TEST_F(SpoolTest, StatusNamesOnlyAnExistingRegularFile) {
  ASSERT_TRUE(spool_.save(host_, meeting("saved"), "r").has_value());
  fs::create_directory(spool_dir("user-1") / "folder.json");
  test_support::write_file(dir_.file("elsewhere.json"), "{}");
  // Links are followed when deciding whether a regular file exists, so this one counts and the
  // dangling one does not. The path returned is the link's own, not its target's.
  fs::create_symlink(dir_.file("elsewhere.json"), spool_dir("user-1") / "linked.json");
  fs::create_symlink(dir_.file("missing.json"), spool_dir("user-1") / "dangling.json");

  // Copies a merge has claimed or set aside are copies the database lacks too.
  test_support::write_file(spool_dir("user-1") / "claimed.json.merging", "{}");
  test_support::write_file(spool_dir("user-1") / "aside.json.failed", "{");

  struct Case {
    std::string id;
    std::string file;  // empty: none
  };
  const Case cases[] = {
      {"saved", "saved.json"},
      {"linked", "linked.json"},
      {"claimed", "claimed.json.merging"},
      {"aside", "aside.json.failed"},
      {"never-saved", ""},
      {"folder", ""},
      {"dangling", ""},
      {"../saved", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Status has no error channel: an invalid id, a missing file and the absence of any user all
    // come back as an empty result.
    const std::optional<fs::path> got = spool_.status(host_, c.id);
    if (!c.file.empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, spool_dir("user-1") / c.file);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }

  signed_in_.reset();  // and nobody opened
  EXPECT_FALSE(spool_.status(host_, "saved").has_value());
  last_uid_ = "user-1";  // after a sign-out, the previous user's spool
  EXPECT_TRUE(spool_.status(host_, "saved").has_value());
}

}  // namespace
