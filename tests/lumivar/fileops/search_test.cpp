// The search: the name matcher (against fnmatch for patterns), and walks over
// temporary trees with the messages they send.
#include "lumivar/fileops/search.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "lumivar/fileops/fixtures.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fo = lumivar::fileops;
using fileops_test::Folder;

TEST(matcher, trims_lowers_and_spots_wildcards) {
  struct Case {
    std::string query;
    std::string pattern;
    bool wildcard;
  };
  const Case cases[] = {
      {"Report", "report", false}, {"  *.PDF\t", "*.pdf", true}, {"?at", "?at", true},
      {"ÄRGER", "ärger", false},   {"a b", "a b", false},        {"\u3000x\u00a0", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const fo::Matcher m = fo::matcher(c.query);
    EXPECT_EQ(m.pattern, c.pattern);
    EXPECT_EQ(m.wildcard, c.wildcard);
  }
}

// The two modes differ in how much of the name they must cover. Without a wildcard the query may
// stand anywhere in the name; with one, the pattern has to cover the name from end to end, so
// "?at" takes "cat" but neither "chat" nor "at".
TEST(matcher, finds_substrings_or_whole_names) {
  struct Case {
    std::string query;
    // matches() gets a name that the caller has lowered beforehand; matcher() lowers just the
    // query.
    std::string name;  // already lower case
    bool matches;
  };
  // "*.pdf" against "a.pdf.pdf" needs a star that can try again: if it stopped at the first
  // ".pdf", the second would be left over and the name refused. "a*b*c" against "axxbyyc" does the
  // same with two stars. "é*" against "été" has a two-byte letter at the front.
  const Case cases[] = {
      {"Report", "annual report.pdf", true},
      {"Report", "reports", true},
      {"report", "repo", false},
      {"*.pdf", "a.pdf", true},
      {"*.pdf", "a.pdf.bak", false},
      {"*.pdf", "a.pdf.pdf", true},
      {"?at", "cat", true},
      {"?at", "hat", true},
      {"?at", "chat", false},
      {"?at", "at", false},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"**x", "x", true},
      {"*a", "aa", true},
      {"a?", "a", false},
      {"x*", "x*", true},
      {"é*", "été", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " ~ " + c.name);
    EXPECT_EQ(fo::matcher(c.query).matches(c.name), c.matches);
  }
}

TEST(glob_matches, agrees_with_fnmatch_on_stars_and_question_marks) {
  // The fixed seed gives the same 20,000 pairs on every run. std::mt19937 has a prescribed output
  // and the draws use a plain remainder, so a failing pair can be met again with another standard
  // library as well.
  std::mt19937 random(7);
  // The small alphabet makes chance matches frequent. It leaves out brackets, to which fnmatch
  // gives a meaning of its own, so the comparison stays on stars and question marks.
  const std::string pattern_bytes = "ab.*?";
  const std::string name_bytes = "ab.";
  // Draws the length first, from 0 to max_length inclusive, then fills it byte by byte. Empty
  // patterns and empty names therefore take part too.
  auto pick = [&](const std::string& from, std::size_t max_length) {
    std::string out(random() % (max_length + 1), ' ');
    for (char& c : out) c = from[random() % from.size()];
    return out;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string pattern = pick(pattern_bytes, 6);
    const std::string name = pick(name_bytes, 8);
    SCOPED_TRACE(pattern + " ~ " + name);
    // ASSERT ends the loop at the first pair that differs, instead of reporting thousands. The
    // flags leave out FNM_PERIOD, so a star or question mark may match a leading dot, which is
    // also what the search wants for hidden files.
    ASSERT_EQ(fo::glob_matches(pattern, name),
              ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0);
  }
}

// Two rules are checked. The Library is compared as a whole path, so what lies inside it, a longer
// name such as LibraryX or a Library elsewhere is not skipped. Photo libraries go by the end of
// the name in any letter case, even with an empty skip list, and need something before the suffix:
// ".photoslibrary" alone does not count.
TEST(skip_in_search, prunes_the_home_library_and_photo_libraries) {
  const core::env::FakeEnv env{{"HOME", "/home/ada"}};
  const auto skip = fo::search_skip_dirs(env);
  ASSERT_EQ(skip, std::vector<fs::path>{"/home/ada/Library"});
  EXPECT_TRUE(fo::skip_in_search("/home/ada/Library", skip));
  EXPECT_FALSE(fo::skip_in_search("/home/ada/Library/x", skip));
  EXPECT_FALSE(fo::skip_in_search("/home/ada/LibraryX", skip));
  EXPECT_FALSE(fo::skip_in_search("/other/Library", skip));
  EXPECT_TRUE(fo::skip_in_search("/x/Photos.photoslibrary", {}));
  EXPECT_TRUE(fo::skip_in_search("/x/Old.PhotosLibrary", {}));
  EXPECT_FALSE(fo::skip_in_search("/x/.photoslibrary", {}));
  EXPECT_FALSE(fo::skip_in_search("/x/photoslibrary", {}));
}

// A clock whose monotonic time moves on by `step` at every look.
class SteppingClock final : public core::clock::Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  core::clock::WallTime wall_now() const override { return {}; }
  core::clock::MonoTime monotonic_now() const override {
    // fetch_add gives the count before this look, so with a step of 1 s the looks read 0 s, 1 s, 2
    // s and so on.
    return core::clock::MonoTime{} + step_ * looks_.fetch_add(1);
  }
  // Sleeping leaves the time as it is; looking is what moves it.
  void sleep_for(std::chrono::nanoseconds) const override {}

 private:
  std::chrono::milliseconds step_;
  // Mutable because monotonic_now() is const yet has to count, and atomic so that looks from
  // different threads would still get different times.
  mutable std::atomic<int> looks_{0};
};

// One walk's messages and answer.
struct WalkRun {
  Status answer;
  std::vector<nlohmann::ordered_json> messages;

  // The entry names of each batch, in order.
  std::vector<std::vector<std::string>> batches() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& m : messages) {
      // The closing "done" message has no entries and is passed over, so a walk without matches
      // gives an empty list.
      if (m["type"] != "batch") continue;
      out.emplace_back();
      for (const auto& e : m["entries"]) out.back().push_back(e["name"]);
    }
    return out;
  }
  // Joins the batches without sorting, so a test of the order can compare directly and the others
  // sort for themselves.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& batch : batches()) out.insert(out.end(), batch.begin(), batch.end());
    return out;
  }
  // Gives the flag of the closing message, or nullopt when the last message is not "done". That
  // third value lets a test tell a silenced walk from one that ended with truncated false.
  std::optional<bool> truncated() const {
    if (messages.empty() || messages.back()["type"] != "done") return std::nullopt;
    return messages.back()["truncated"].get<bool>();
  }
};

class SearchWalk : public ::testing::Test {
 protected:
  // Runs one search to its end and collects what it sent. The callback refers to the local run, so
  // this relies on search_walk sending nothing after it has returned.
  WalkRun walk(const fs::path& start, std::string_view query,
               const std::function<void(const std::string&)>& on_message = {}) {
    WalkRun run;
    // Each walk takes the next number of the shared counter and hands it over as its own. A later
    // increment makes that number stale, which is how a test can start "another search" without
    // running one.
    const std::uint64_t generation = ++fo::search_generation();
    const fo::SendMessage send = [&](std::string json) {
      // Recorded before on_message runs, so the message during which a test raises the generation
      // is still in the list.
      run.messages.push_back(nlohmann::ordered_json::parse(json));
      if (on_message) on_message(json);
    };
    run.answer = fo::search_walk(start.string(), query, generation, send, setup_);
    return run;
  }

  // home_ has to stay ahead of env_, whose initializer reads its path. setup_ holds pointers to
  // clock_ and env_, which a test may swap before it calls walk().
  Folder home_;
  core::env::FakeEnv env_{{"HOME", home_.path.string()}};
  core::clock::ManualClock clock_;
  fo::SearchSetup setup_{.clock = &clock_, .env = &env_};
};

TEST_F(SearchWalk, finds_names_anywhere_below_the_start_folder) {
  Folder d;
  fs::create_directories(d / "Reports/deep");
  test_support::write_file(d / "annual report.pdf", "");
  test_support::write_file(d / "Reports/deep/a.pdf", "");
  test_support::write_file(d / "Reports/deep/a.pdf.bak", "");
  test_support::write_file(d / "Reports/cat", "");
  test_support::write_file(d / "Reports/chat", "");
  test_support::write_file(d / ".hidden-report", "");
  // These ignore rules would hide both PDFs and the whole Reports folder if the walk obeyed them.
  // The expected names below include them, and the hidden files too.
  test_support::write_file(d / ".gitignore", "*.pdf\nReports/\n");
  struct Case {
    std::string query;
    std::vector<std::string> names;  // sorted
  };
  const Case cases[] = {
      {"Report", {".hidden-report", "Reports", "annual report.pdf"}},
      {"*.pdf", {"a.pdf", "annual report.pdf"}},
      {"?at", {"cat"}},
      {".GIT", {".gitignore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const WalkRun run = walk(d.path, c.query);
    ASSERT_TRUE(run.answer.has_value()) << run.answer.error();
    // The order in which a folder lists its entries is not fixed, so the names are sorted by byte
    // value before the comparison: "." comes before "R", and "R" before "a".
    std::vector<std::string> names = run.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(run.truncated(), false);
  }
}

TEST_F(SearchWalk, sends_entries_as_the_listing_does) {
  Folder d;
  test_support::write_file(d / "notes.TXT", "hello");
  const WalkRun run = walk(d.path, "notes");
  ASSERT_EQ(run.messages.size(), 2u);
  const nlohmann::ordered_json& batch = run.messages[0];
  // ordered_json keeps the keys as they were sent, where plain json would sort them. This line and
  // the dump below therefore check the order of the keys as well as their values.
  EXPECT_EQ(batch.begin().key(), "type");
  EXPECT_EQ(batch["icons"], nlohmann::ordered_json::object());
  ASSERT_EQ(batch["entries"].size(), 1u);
  const nlohmann::ordered_json& entry = batch["entries"][0];
  EXPECT_EQ(entry["path"], d.text("notes.TXT"));
  EXPECT_EQ(entry["isDir"], false);
  EXPECT_EQ(entry["sizeBytes"], 5);
  EXPECT_EQ(run.messages[1].dump(), R"({"type":"done","truncated":false})");
}

// The start folder is matched like its content and comes first, hence no sorting here. "sub" does
// not match but is still entered, or "project-x-notes" would be missing.
TEST_F(SearchWalk, the_start_folder_is_the_first_entry) {
  Folder d;
  fs::create_directory(d / "project-x");
  fs::create_directories(d / "project-x/sub/project-x-notes");
  const WalkRun run = walk(d / "project-x", "PROJECT-X");
  EXPECT_EQ(run.names(), (std::vector<std::string>{"project-x", "project-x-notes"}));
}

TEST_F(SearchWalk, links_are_entries_but_never_entered) {
  Folder d;
  fs::create_directories(d / "real/inside-target");
  fs::create_symlink(d / "real", d / "target-link");
  fs::create_symlink(d / "nowhere", d / "target-dangling");
  // "inside-target" may appear just once, by way of "real"; a walk that entered "target-link"
  // would find it again. The dangling link is listed although its target does not exist.
  const WalkRun run = walk(d.path, "target");
  std::vector<std::string> names = run.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"inside-target", "target-dangling", "target-link"}));
}

TEST_F(SearchWalk, batches_hold_fifty_entries) {
  struct Case {
    int matches;
    std::vector<std::size_t> batch_sizes;
  };
  // The edges matter: no match sends no batch rather than an empty one, exactly 50 leaves no empty
  // batch behind, and 51 sends the last entry in a batch of its own.
  const Case cases[] = {{0, {}}, {1, {1}}, {50, {50}}, {51, {50, 1}}, {100, {50, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matches);
    Folder d;
    for (int i = 0; i < c.matches; ++i)
      test_support::write_file(d / ("hit" + std::to_string(i)), "");
    test_support::write_file(d / "other", "");
    const WalkRun run = walk(d.path, "hit");
    std::vector<std::size_t> sizes;
    for (const auto& batch : run.batches()) sizes.push_back(batch.size());
    EXPECT_EQ(sizes, c.batch_sizes);
    EXPECT_EQ(run.truncated(), false);
  }
}

TEST_F(SearchWalk, stops_at_two_thousand_results) {
  struct Case {
    int matches;
    std::size_t batches;
    bool truncated;
  };
  // The start folder "hits" matches too: 2,000 results in all when 1,999 files do.
  const Case cases[] = {{1999, 40, false}, {2000, 40, true}, {2100, 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matches);
    Folder d;
    fs::create_directory(d / "hits");
    for (int i = 0; i < c.matches; ++i)
      test_support::write_file(d / "hits" / std::to_string(i), "");
    const WalkRun run = walk(d / "hits", "*");
    EXPECT_EQ(run.batches().size(), c.batches);
    EXPECT_EQ(run.names().size(),
              std::min<std::size_t>(2000, static_cast<std::size_t>(1 + c.matches)));
    EXPECT_EQ(run.truncated(), c.truncated);
  }
}

TEST_F(SearchWalk, stops_after_sixty_seconds) {
  Folder d;
  for (int i = 0; i < 100; ++i) test_support::write_file(d / std::to_string(i), "");
  // One second per look at the clock: the start, then one per entry.
  SteppingClock clock(std::chrono::seconds(1));
  // setup_ now points to a local object, so the walk has to run before this body ends.
  setup_.clock = &clock;
  const WalkRun run = walk(d.path, "*");
  // 101 entries match, the start folder and 100 files, and 60 arrive. As a full batch holds 50,
  // the remaining 10 show that a part-filled batch is still sent when time runs out.
  EXPECT_EQ(run.names().size(), 60u);
  EXPECT_EQ(run.truncated(), true);
}

TEST_F(SearchWalk, never_enters_the_home_library_or_photo_libraries) {
  fs::create_directories(home_ / "Library/Caches/lib-cache");
  fs::create_directories(home_ / "Pictures/Photos.photoslibrary/lib-photo");
  test_support::write_file(home_ / "Pictures/lib-real.txt", "");
  test_support::write_file(home_ / "Pictures/other.PHOTOSLIBRARY", "");
  std::vector<std::string> names = walk(home_.path, "lib").names();
  std::sort(names.begin(), names.end());
  // "Library", "Photos.photoslibrary" and the plain file "other.PHOTOSLIBRARY" all contain "lib"
  // themselves. Their absence shows that what is skipped is not listed either, and that the suffix
  // rule does not ask whether the name belongs to a folder.
  EXPECT_EQ(names, (std::vector<std::string>{"lib-real.txt"}));
  // Started inside it, the Library is searched like any folder.
  EXPECT_EQ(walk(home_ / "Library", "lib").names(),
            (std::vector<std::string>{"Library", "lib-cache"}));
}

TEST_F(SearchWalk, a_newer_search_silences_this_one) {
  Folder d;
  // Left alone, 120 matches would make batches of 50, 50 and 20 and then "done".
  for (int i = 0; i < 120; ++i) test_support::write_file(d / ("hit" + std::to_string(i)), "");
  // The first batch goes out, then another search starts: nothing more comes,
  // not even "done", and the walk still answers without an error.
  const WalkRun run = walk(d.path, "hit", [](const std::string&) { ++fo::search_generation(); });
  ASSERT_TRUE(run.answer.has_value());
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.batches()[0].size(), 50u);
  EXPECT_EQ(run.truncated(), std::nullopt);
}

// The failure comes back as the answer of the walk and not as a message, so a receiver sees
// neither a batch nor "done".
TEST_F(SearchWalk, a_start_that_is_not_a_folder_sends_nothing) {
  Folder d;
  test_support::write_file(d / "file", "");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {d.text("file"), "'" + d.text("file") + "' is not a folder"},
      {d.text("missing"),
       "Can't find '" + d.text("missing") + "': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WalkRun run = walk(c.path, "x");
    ASSERT_FALSE(run.answer.has_value());
    EXPECT_EQ(run.answer.error(), c.error);
    EXPECT_TRUE(run.messages.empty());
  }
}

TEST_F(SearchWalk, unreadable_folders_are_entries_whose_content_is_passed_over) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists unreadable folders";
  Folder d;
  fs::create_directory(d / "locked-box");
  test_support::write_file(d / "locked-box/locked-inside", "");
  fs::permissions(d / "locked-box", fs::perms(0));
  const WalkRun run = walk(d.path, "locked");
  // The mode is restored before the checks, so that the folder can be cleared away whatever they
  // find.
  fs::permissions(d / "locked-box", fs::perms(0700));
  EXPECT_EQ(run.names(), (std::vector<std::string>{"locked-box"}));
  // A folder that cannot be read makes the result neither truncated nor an error.
  EXPECT_EQ(run.truncated(), false);
}

}  // namespace
