/*
 * Checks how the help text of an agent program is fetched, cached and fetched again. The fixture
 * points the search path at a temporary folder, where the tests write small shell scripts under
 * the program names; a script appends a line to a file when it runs, so the tests can tell a
 * cached answer from a new run. The cache is shared by the whole process, so it is cleared before
 * and after a test. Time is simulated by ageing an entry, never by waiting. The last test covers
 * ProgramStamp, the file identity by which a changed program is noticed.
 */
#include "lumivar/tool/help.h"

#include <gtest/gtest.h>

#include <string>

#include "lumivar/term/env_path.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace lumivar::tool {
namespace {

using namespace std::chrono_literals;
using tool_test::write_script;

using tool_test::claude;
using tool_test::codex;
using tool_test::pi;

// A folder standing in for the agent PATH, with stand-in programs that count
// how often they are asked for their help.
class HelpCache : public ::testing::Test {
 protected:
  void SetUp() override {
    env_path::login::store(std::string("/usr/bin:/bin"));
    set_search_path_for_test(dir_.path().string());
    // Entries left by an earlier test would otherwise answer for this test's scripts.
    help_cache::clear_for_test();
  }
  void TearDown() override {
    set_search_path_for_test("");
    help_cache::clear_for_test();
  }

  // A program `name` that notes each run in "<name>.runs" and prints `body`.
  std::filesystem::path program(std::string_view name, std::string_view body) {
    const std::string runs = (dir_.path() / (std::string(name) + ".runs")).string();
    return write_script(dir_.path(), name, "echo run >> '" + runs + "'\n" + std::string(body));
  }
  // One line is written per run, so the line count is the number of times the program was started.
  std::size_t runs(std::string_view name) const {
    return test_support::split_lines(
               test_support::read_file(dir_.path() / (std::string(name) + ".runs")))
        .size();
  }

  test_support::TempDir dir_{"bv-tool-help"};
};

TEST_F(HelpCache, TheTextIsBothStreamsAndIsReadOncePerProgramFile) {
  program("codex", "echo 'Usage: codex --search'; echo 'note' >&2");
  const std::optional<std::string> first = help_text(codex);
  ASSERT_TRUE(first.has_value());
  // Standard output comes first, then a line feed, then the error stream: "Usage: codex
  // --search\n" + "\n" + "note\n". With nothing on the error stream the joining line feed remains,
  // hence the "\n\n" at the end of other expected texts.
  EXPECT_EQ(*first, "Usage: codex --search\n\nnote\n");
  EXPECT_EQ(help_text(codex), first);
  EXPECT_EQ(runs("codex"), 1u);

  const std::optional<Help> entry = help_cache::entry(codex);
  ASSERT_TRUE(entry && entry->stamp);
  EXPECT_EQ(entry->stamp->path, (dir_.path() / "codex").string());
}

TEST_F(HelpCache, AChangedProgramFileIsAskedAgain) {
  const auto path = program("claude", "echo 'old help'");
  ASSERT_TRUE(help_text(claude).has_value());
  // Rewriting the time alone keeps the size the same, so this shows that the modification time by
  // itself makes the entry stale.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - 1h);
  EXPECT_EQ(help_text(claude), "old help\n\n");
  EXPECT_EQ(runs("claude"), 2u);

  // An update that changes the size.
  program("claude", "echo 'new help, longer'");
  EXPECT_EQ(help_text(claude), "new help, longer\n\n");
  EXPECT_EQ(runs("claude"), 3u);
}

TEST_F(HelpCache, ABlankTextIsAbsentAndAskedAgainOnlyAfterAMinute) {
  // Spaces, a line feed and a tab count as blank, so the caller gets no text although the program
  // did print something.
  program("pi", "printf '  \\n\\t'");
  EXPECT_FALSE(help_text(pi).has_value());
  EXPECT_FALSE(help_text(pi).has_value());
  EXPECT_EQ(runs("pi"), 1u);
  help_cache::age_for_test(pi, 59s);
  EXPECT_FALSE(help_text(pi).has_value());
  EXPECT_EQ(runs("pi"), 1u);
  // Ages add up: 59s and 1s make the full minute at which a blank entry is asked again. It also
  // shows that the lookup in between did not restart the clock.
  help_cache::age_for_test(pi, 1s);
  EXPECT_FALSE(help_text(pi).has_value());
  EXPECT_EQ(runs("pi"), 2u);
}

TEST_F(HelpCache, AGoodTextIsKeptHoweverOld) {
  program("pi", "echo '--append-system-prompt'");
  ASSERT_TRUE(help_text(pi).has_value());
  // Age does not matter to help_text once a text is there; without a file change even a day-old
  // entry is served from the cache.
  help_cache::age_for_test(pi, 24h);
  EXPECT_TRUE(help_text(pi).has_value());
  EXPECT_EQ(runs("pi"), 1u);
}

TEST_F(HelpCache, AMissingProgramCachesABlankEntryWithoutStamp) {
  EXPECT_FALSE(help_text(claude).has_value());
  const std::optional<Help> entry = help_cache::entry(claude);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->text, "");
  EXPECT_FALSE(entry->stamp.has_value());

  // Installing it changes the stamp: it is asked at once, not after a minute.
  program("claude", "echo 'installed'");
  EXPECT_EQ(help_text(claude), "installed\n\n");
}

TEST_F(HelpCache, AProgramThatCannotAnswerGivesAnEmptyText) {
  // Both a path with no file and no path at all give an empty text rather than an error, and the
  // result is stored in the cache, as the entry read below shows.
  EXPECT_EQ(read_help_now(codex, (dir_.path() / "absent").string(), std::nullopt), "");
  EXPECT_EQ(read_help_now(codex, std::nullopt, std::nullopt), "");
  EXPECT_EQ(help_cache::entry(codex)->text, "");
}

TEST_F(HelpCache, RefreshLaterRereadsOnlyOldEntries) {
  program("codex", "echo help");
  refresh_help_later(codex);  // no entry yet: nothing
  ASSERT_TRUE(help_text(codex).has_value());
  refresh_help_later(codex);  // fresh: nothing
  help_cache::age_for_test(codex, 599s);
  refresh_help_later(codex);  // still under ten minutes
  EXPECT_EQ(runs("codex"), 1u);

  // 599s and 1s reach the ten minutes at which a refresh does start a run.
  help_cache::age_for_test(codex, 1s);
  refresh_help_later(codex);
  EXPECT_TRUE(tool_test::eventually([&] { return runs("codex") == 2u; }));
  // The script notes its run before its text is stored, so a count of 2 doesn't yet mean the entry
  // is new. The old entry was aged by 600s, so a fetch time under 60s ago can come only from the
  // replacement.
  EXPECT_TRUE(tool_test::eventually([&] {
    const std::optional<Help> entry = help_cache::entry(codex);
    return entry && std::chrono::steady_clock::now() - entry->fetched < 60s;
  }));
}

TEST(ProgramStamp, ReadsSizeAndTimeAndNeverFails) {
  test_support::TempDir dir("bv-tool-stamp");
  const auto path = dir.file("prog");
  test_support::write_file(path, "12345");
  const ProgramStamp stamp = ProgramStamp::of(path.string());
  EXPECT_EQ(stamp.path, path.string());
  EXPECT_EQ(stamp.len, 5u);
  ASSERT_TRUE(stamp.modified.has_value());
  EXPECT_EQ(*stamp.modified, std::filesystem::last_write_time(path));
  EXPECT_EQ(ProgramStamp::of(path.string()), stamp);

  // A missing file still gives a usable stamp: the path, size 0 and no time. Two such stamps are
  // equal, so a program that stays absent doesn't look changed.
  const ProgramStamp missing = ProgramStamp::of(dir.file("absent").string());
  EXPECT_EQ(missing.len, 0u);
  EXPECT_FALSE(missing.modified.has_value());
  EXPECT_EQ(missing, ProgramStamp::of(dir.file("absent").string()));
  // The extra parentheses keep the comma inside the braces from being taken as a separator of
  // macro arguments.
  EXPECT_NE(missing, (ProgramStamp{.path = missing.path, .modified = stamp.modified}));
}

}  // namespace
}  // namespace lumivar::tool
