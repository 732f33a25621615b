/*
 * Checks when a diag::Recorder writes. While the switch is off, log, log_kv and Timer leave
 * nothing on disk; once it is on, the same calls write one record apiece, and log_inner writes
 * either way. Each test builds its own TestRecorder, drives it through recorder() and then judges
 * the result by records() or by what exists in the folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "record_fixture.h"

namespace {

using diag_test::TestRecorder;
namespace fs = std::filesystem;

TEST(diag_switch, off_at_start_and_nothing_is_created_while_off) {
  struct Case {
    std::string name;
    std::function<void(diag::Recorder&)> record;
  };
  const Case cases[] = {
      {"log", [](diag::Recorder& r) { r.log("alpha", "beta"); }},
      {"log_kv",
       [](diag::Recorder& r) {
         r.log_kv("alpha", {{"k", "v"}});
       }},
      {"log_kv without pairs", [](diag::Recorder& r) { r.log_kv("alpha", {}); }},
      {"timer", [](diag::Recorder& r) { diag::Timer timer(r, "alpha"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so that the folder one case creates cannot fail the next
    // case's check that none exists.
    TestRecorder t;
    EXPECT_FALSE(t.recorder().enabled());
    c.record(t.recorder());
    EXPECT_FALSE(fs::exists(t.folder()));
    // Switched on, the same call writes one record.
    t.recorder().set_enabled(true);
    c.record(t.recorder());
    // Exactly one record: the call made while off was dropped, not held back and written on
    // enabling.
    EXPECT_EQ(t.records().size(), 1u);
  }
}

TEST(diag_switch, follows_the_last_setting) {
  TestRecorder t;
  // Covers repeated settings and changes in both directions. Three of the six are on, so three
  // records are expected.
  const bool settings[] = {true, true, false, true, false, false};
  std::size_t expected_records = 0;
  for (const bool on : settings) {
    t.recorder().set_enabled(on);
    EXPECT_EQ(t.recorder().enabled(), on);
    t.recorder().log("p", on ? "on" : "off");
    if (on) ++expected_records;
  }
  const auto records = t.records();
  ASSERT_EQ(records.size(), expected_records);
  // The right count could still hide a record from the wrong call, so the event text shows which
  // setting each one was made under.
  for (const auto& record : records) EXPECT_EQ(record["event"], "on");
}

TEST(diag_switch, log_inner_writes_whatever_the_switch_says) {
  TestRecorder t;
  ASSERT_FALSE(t.recorder().enabled());
  ASSERT_TRUE(t.recorder().log_inner("diag", "enabled", {}).has_value());
  const auto records = t.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["phase"], "diag");
  EXPECT_EQ(records[0]["event"], "enabled");
}

TEST(diag_switch, records_accumulate_in_one_file_per_process) {
  TestRecorder t;
  t.recorder().set_enabled(true);
  for (int i = 0; i < 3; ++i) t.recorder().log("p", "e" + std::to_string(i));
  EXPECT_EQ(t.file(), t.folder() / ("index-" + std::to_string(::getpid()) + ".log"));
  EXPECT_EQ(t.records().size(), 3u);
  // A recorder made later (the same process) appends to the same file.
  diag::Recorder again({.folder = t.folder()});
  again.set_enabled(true);
  again.log("p", "e3");
  EXPECT_EQ(t.records().size(), 4u);
  // Counts the folder's entries: the second recorder must not have opened a file of its own.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.folder()), fs::directory_iterator()), 1);
}

}  // namespace
