/*
 * Checks the persistence log from its text helpers up to the file on disk. Hashing, classing and
 * cleaning are called directly with tables of input, while most other tests write events through
 * TestPlog and read the file back. An event asks for the back-end address, moves a full file
 * aside, drops a repeat of the last written text, and otherwise appends one line. The log
 * remembers that last text and when it was written, so table tests build a new TestPlog for each
 * case. Time comes from a manual clock, which lets the tests reach exact limits without waiting.
 */
#include "db/user_db/plog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace plog = db::user_db::plog;
using namespace std::chrono_literals;

// Splits without hiding a torn write: "a\nb" gives "a" and "b<no line feed>", so a last line that
// was not finished cannot equal an expected one. Empty lines are kept, and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What follows the time and its blank.
std::string after_time(const std::string& line) {
  // A line without a blank comes back whole, so a malformed line shows up in the comparison
  // instead of vanishing.
  const std::size_t blank = line.find(' ');
  return blank == std::string::npos ? line : line.substr(blank + 1);
}

// The mask removes the file type and keeps the permission and special bits, so a plain comparison
// with 0700 or 0600 works. A path that cannot be read gives 0, which matches neither.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A persistence log in a temporary data folder with a manual clock and a
// back-end address the test sets.
class TestPlog {
 public:
  // The log holds the addresses of env_ and clock_, and its address function holds this, so the
  // object has to stay where it was built. As the function reads backend_url when called, a test
  // can change the address between two events.
  TestPlog()
      : env_{{"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"HOME", (dir_.path() / "home").string()}},
        log_(plog::Options{
            .env = &env_, .clock = &clock_, .backend_url = [this] { return backend_url; }}) {}

  plog::PersistenceLog& log() { return log_; }
  core::clock::ManualClock& clock() { return clock_; }
  fs::path folder() const { return dir_.path() / "data" / "Brisvale" / "logs"; }
  fs::path file() const { return folder() / "persistence.log"; }
  fs::path previous() const { return folder() / "persistence.previous.log"; }
  std::vector<std::string> lines() const { return lines_of(test_support::read_file(file())); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) out.push_back(after_time(line));
    return out;
  }
  // Writes an event whose text after the time is "event=<name> ... key=- d".
  void simple(const std::string& name) { log_.event(name, "info", "", "-", "d"); }

  std::string backend_url = "https://api.brisvale.example";

 private:
  // The order of these members matters: env_ takes its paths from dir_, and log_ points at env_
  // and clock_. They are destroyed in reverse, so the log goes first and the folder last.
  test_support::TempDir dir_{"plog"};
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  plog::PersistenceLog log_;
};

TEST(plog_short_hash, known_digests) {
  struct Case {
    std::string_view text;
    std::string_view hash;
  };
  // The hash is the first eight hex digits of SHA-256. Empty text is the exception: it gives the
  // word "none", not the digest of nothing, so an unknown user or address can be told from a known
  // one.
  const Case cases[] = {
      {"", "none"},
      {"abc", "ba7816bf"},
      {"hello", "2cf24dba"},
      {"The quick brown fox jumps over the lazy dog", "d7a8fbb3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plog::short_hash(c.text), c.hash);
  }
}

TEST(plog_error_class, first_matching_substring_wins) {
  struct Case {
    std::string_view text;
    std::string_view word;
  };
  // Several texts hold more than one telling word, and these fix the order of the checks.
  // "Unauthorized (injected open)" is auth before open, and "migration 3 failed: database is
  // locked" is locked before migration. Moving a check can therefore change the class of a message
  // that names two things.
  const Case cases[] = {
      {"Unauthorized", "auth"},
      {"Unauthorized (injected open)", "auth"},
      {"user is Not Logged In", "auth"},
      {"[ORIGIN_MISMATCH] token belongs to another back end", "auth"},
      {"Local DB encryption key unavailable (keychain: not found)", "key"},
      {"fetch db-key failed: 500", "key"},
      {"apply brisvale.db key failed: file is not a database", "key"},
      {"attempt to write a readonly database", "readonly"},
      {"Read-Only file system", "readonly"},
      {"disk is read only", "readonly"},
      {"migration 3 failed: database is locked", "locked"},
      {"database is BUSY", "locked"},
      {"open db failed: no such file", "open"},
      {"unable to open database file", "open"},
      {"Failed to create profile dir: Permission denied", "open"},
      {"migration 7 failed: no such table", "migration"},
      {"disk I/O error", "other"},
      {"", "other"},
      // Only ASCII letters are lowered: the dotted capital I stays as it is.
      {"UNAUTHORİZED", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plog::error_class(c.text), c.word);
  }
}

TEST(plog_clean_detail, cuts_to_200_characters_and_blanks_controls) {
  struct Case {
    std::string name;
    std::string detail;
    std::string written;
  };
  // Each control character becomes one blank, so "\r\n" leaves two, and the two bytes of U+0080
  // leave one. Some literals are split in two because a hex escape takes in every hex digit after
  // it: "\xFF" directly followed by "b" would be read as one longer escape. The length 6 keeps the
  // NUL in the text.
  const Case cases[] = {
      {"plain", "ms=12", "ms=12"},
      {"empty", "", ""},
      {"line break", "first\nsecond\r\nthird", "first second  third"},
      {"tab, NUL and DEL", std::string("a\tb\0c\x7f", 6) + "d", "a b c d"},
      {"C1 controls U+0080 and U+009F", "x\xC2\x80y\xC2\x9Fz", "x y z"},
      {"no-break space U+00A0 stays", "x\xC2\xA0y", "x\xC2\xA0y"},
      {"300 ASCII characters", std::string(300, 'a'), std::string(200, 'a')},
      {"exactly 200", std::string(200, 'b'), std::string(200, 'b')},
      {"characters, not bytes",
       [] {
         std::string s;
         // Each é takes two bytes, so the 250 characters are 500 bytes and the 200 kept are 400. A
         // limit counted in bytes would keep only 100 of them.
         for (int i = 0; i < 250; ++i) s += "\xC3\xA9";  // é
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
         return s;
       }()},
      {"four-byte characters", std::string(199, 'c') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       std::string(199, 'c') + "\xF0\x9F\x98\x80"},
      {"invalid byte becomes U+FFFD",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plog::clean_detail(c.detail), c.written);
  }
}

TEST(plog_line, has_the_fixed_format) {
  TestPlog t;
  // The manual clock starts at midnight on 2026-01-01, so 1234 ms later the time reads
  // 00:00:01.234. The digits after the point are milliseconds.
  t.clock().advance(1234ms);
  t.log().event("db_open_failed", "open", "user-1", "-", "unable to open database file");
  const std::vector<std::string> lines = t.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2026-01-01T00:00:01.234Z event=db_open_failed class=open uid=" +
                          plog::short_hash("user-1") +
                          " origin=" + plog::short_hash("https://api.brisvale.example") +
                          " key=- unable to open database file");
}

TEST(plog_line, unknown_user_and_back_end_are_none_and_an_empty_detail_ends_the_line) {
  TestPlog t;
  // Setting the address after the log was built still takes effect, because it is asked for at
  // each write.
  t.backend_url = "";
  t.log().event("recover_file_picked", "info", "", "-", "");
  // The blank after "key=-" is written even when no detail follows, so the line ends in a blank.
  EXPECT_EQ(t.texts(), std::vector<std::string>{
                           "event=recover_file_picked class=info uid=none origin=none key=- "});
}

TEST(plog_line, a_detail_with_line_breaks_stays_on_one_line) {
  TestPlog t;
  t.log().event("spool_reconcile_failed", "other", "u", "-", "parse failed:\nline 2\rline 3");
  const std::vector<std::string> lines = t.lines();
  // A line break that got through would raise this count, which the check on the ending alone
  // could miss.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("key=- parse failed: line 2 line 3")) << lines[0];
}

TEST(plog_line, origin_follows_the_back_end_address_of_each_write) {
  TestPlog t;
  t.log().event("a", "info", "", "-", "1");
  t.backend_url = "http://127.0.0.1:8787";
  // The details "1" and "2" differ, so the repeat check would let this line through even if the
  // origin had wrongly stayed the same.
  t.log().event("a", "info", "", "-", "2");
  const std::vector<std::string> texts = t.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("origin=" + plog::short_hash("https://api.brisvale.example")),
            std::string::npos);
  EXPECT_NE(texts[1].find("origin=" + plog::short_hash("http://127.0.0.1:8787")),
            std::string::npos);
}

TEST(plog_repeat, identical_events_within_5_whole_seconds_are_dropped) {
  // Each step: advance the clock, then write the event; which steps are written.
  struct Step {
    // Counted from the step before, not from the start of the case: 3000 ms and then 2000 ms put
    // the last step at 5000 ms.
    std::chrono::milliseconds advance;
    std::string event;
    bool written;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // The window runs from the last line that was written, and a dropped repeat does not move it.
  // With one event a second, the lines at 0, 5 and 10 s are written and those between are dropped.
  // Just the last written text is remembered, so in A, B, A the second A passes after 2 ms.
  const Case cases[] = {
      {"twice within 4 s", {{0ms, "A", true}, {4000ms, "A", false}}},
      {"just under 5 s", {{0ms, "A", true}, {4999ms, "A", false}}},
      {"5 s after the first", {{0ms, "A", true}, {5000ms, "A", true}}},
      {"A, B, A in quick succession", {{0ms, "A", true}, {1ms, "B", true}, {1ms, "A", true}}},
      {"a dropped repeat does not restart the window",
       {{0ms, "A", true}, {3000ms, "A", false}, {2000ms, "A", true}}},
      {"every second for 11 s",
       {{0ms, "A", true},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", true},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", false},
        {1s, "A", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlog t;
    std::vector<std::string> expected;
    for (const Step& step : c.steps) {
      t.clock().advance(step.advance);
      t.simple(step.event);
      if (step.written) expected.push_back("event=" + step.event + " class=info uid=none");
    }
    std::vector<std::string> got;
    // Cutting before the origin leaves the part that the expected texts were built from.
    for (const std::string& text : t.texts()) got.push_back(text.substr(0, text.find(" origin=")));
    EXPECT_EQ(got, expected);
  }
}

TEST(plog_repeat, only_the_text_after_the_time_is_compared) {
  TestPlog t;
  t.simple("A");
  // This moves the wall time alone. The window is measured on the clock's monotonic time, so a
  // jump in the date neither opens nor lengthens it.
  t.clock().set_wall(core::clock::WallTime{std::chrono::seconds{1'800'000'000}});
  t.simple("A");  // a new wall time but the same text, 0 s later: dropped
  t.log().event("A", "info", "", "-", "d2");
  EXPECT_EQ(t.lines().size(), 2u);
}

TEST(plog_rotation, at_1_mib_the_file_moves_to_previous_before_the_next_line) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  // 1 MiB is 1024 x 1024 = 1,048,576 bytes. The limit itself already rotates, and one byte less
  // does not.
  const Case cases[] = {{1'048'575, false}, {1'048'576, true}, {3'000'000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TestPlog t;
    // The first event creates the folder and the file, which resize_file needs to find in place.
    t.simple("first");
    // Growing the file this way fills it with zero bytes, so its size can be set exactly without
    // writing that many events.
    fs::resize_file(t.file(), c.size);
    test_support::write_file(t.previous(), "older generation\n");
    t.simple("second");
    if (c.rotated) {
      // An equal size shows two things: the older generation was replaced, not added to, and the
      // second event did not go into the file before it moved.
      EXPECT_EQ(fs::file_size(t.previous()), c.size);
      ASSERT_EQ(t.texts().size(), 1u);
      EXPECT_TRUE(t.texts()[0].starts_with("event=second ")) << t.texts()[0];
    } else {
      EXPECT_EQ(test_support::read_file(t.previous()), "older generation\n");
      EXPECT_GT(fs::file_size(t.file()), c.size);
    }
  }
}

TEST(plog_rotation, also_runs_before_a_line_the_repeat_check_drops) {
  TestPlog t;
  t.simple("A");
  fs::resize_file(t.file(), 1'048'576);
  t.simple("A");  // dropped as a repeat, after the rotation
  EXPECT_EQ(fs::file_size(t.previous()), 1'048'576u);
  // After the rotation there is no current file, and a dropped line does not create one; the next
  // line that is written will. The repeat is still recognised, so moving the file does not clear
  // the remembered text.
  EXPECT_FALSE(fs::exists(t.file()));
}

TEST(plog_files, folder_and_file_are_private) {
  TestPlog t;
  t.simple("A");
  EXPECT_EQ(mode_of(t.folder()), 0700u);
  EXPECT_EQ(mode_of(t.file()), 0600u);
}

TEST(plog_files, an_unwritable_folder_leaves_the_caller_unaffected) {
  test_support::TempDir dir("plog");
  test_support::write_file(dir.file("not-a-folder"), "x");
  core::clock::ManualClock clock;
  // The folder would lie below a plain file, so it cannot be created. No environment and no
  // address function are given either, and the event still has to return normally.
  plog::PersistenceLog log(
      plog::Options{.clock = &clock, .folder = dir.file("not-a-folder") / "logs"});
  log.event("A", "info", "", "-", "d");
  EXPECT_EQ(test_support::read_file(dir.file("not-a-folder")), "x");
}

TEST(plog_concurrency, lines_from_many_threads_never_interleave) {
  TestPlog t;
  constexpr int threads = 8;
  constexpr int per_thread = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < threads; ++w) {
    writers.emplace_back([&t, w] {
      for (int i = 0; i < per_thread; ++i) {
        // The number makes each detail differ, so no line is lost as a repeat. A detail has at
        // most 153 characters, below the cut at 200, and the 1600 lines of about 234 bytes come to
        // some 375,000 bytes, too few for a rotation.
        t.log().event("e" + std::to_string(w), "info", "u", "-",
                      std::string(150, static_cast<char>('a' + w)) + std::to_string(i));
      }
    });
  }
  // All writers must be done before the file is read, and also before t is destroyed, since each
  // thread holds a reference to it.
  for (std::thread& writer : writers) writer.join();
  // The back reference asks for the first letter 149 more times, 150 in all, so a piece of another
  // thread's detail inside the run breaks the match.
  const std::regex line_pattern(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z event=e(\d) class=info uid=[0-9a-f]{8} origin=[0-9a-f]{8} key=- ([a-h])\2{149}\d+$)");
  const std::vector<std::string> lines = t.lines();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, line_pattern)) << line;
}

}  // namespace
