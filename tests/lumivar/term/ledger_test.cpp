// The ledger of sent lines: what a key has not yet received, what recording
// keeps, how keys are kept apart, and removing a tab's entries.
#include "lumivar/term/ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivar::ledger::Delta;
using lumivar::ledger::Key;
using lumivar::ledger::Ledger;
using lumivar::ledger::Line;
using Texts = std::vector<std::string>;

// The key shared by these tests. The other keys differ from it in one or two parts, which shows
// what each part separates.
const Key tab_key{.tab = "lumivar-t", .meeting = "m-1", .agent_pid = 100};

TEST(Ledger, a_key_never_recorded_is_first_even_with_lines) {
  Ledger ledger;
  // "hello" is not listed as new: for a key without an entry, first alone carries the answer and
  // both lists stay empty.
  const Delta delta = ledger.delta(tab_key, {{"a", "hello"}});
  EXPECT_TRUE(delta.first);
  EXPECT_TRUE(delta.new_lines.empty());
  EXPECT_TRUE(delta.corrected.empty());
  EXPECT_FALSE(delta.mode_key);
}

TEST(Ledger, new_and_corrected_lines_in_the_given_order) {
  Ledger ledger;
  ledger.record(tab_key, {{"a", "one"}, {"b", "two"}}, "mode-x");
  // The record holds a and b. Of the given lines, c and d are unknown and so new, b has a
  // different text and so is corrected, and a is unchanged and left out. The new lines follow the
  // order given here, not the order of ids.
  const Delta delta =
      ledger.delta(tab_key, {{"c", "three"}, {"b", "two, corrected"}, {"a", "one"}, {"d", "four"}});
  EXPECT_FALSE(delta.first);
  EXPECT_EQ(delta.new_lines, (Texts{"three", "four"}));
  EXPECT_EQ(delta.corrected, (Texts{"two, corrected"}));
  EXPECT_EQ(delta.mode_key, "mode-x");
  // Ids recorded earlier but not given are not reported.
  const Delta none = ledger.delta(tab_key, {});
  EXPECT_FALSE(none.first);
  EXPECT_TRUE(none.new_lines.empty());
  EXPECT_TRUE(none.corrected.empty());
}

TEST(Ledger, recording_keeps_every_line_with_its_latest_text_and_the_latest_mode_key) {
  Ledger ledger;
  // The same id twice in one call: the later text wins, so a is stored as "uno".
  ledger.record(tab_key, {{"a", "one"}, {"a", "uno"}}, "first");
  // This adds b without dropping a, but the mode key is replaced, even by an empty one.
  ledger.record(tab_key, {{"b", "two"}}, "");
  // Each given line is compared with the record on its own. The first a matches "uno"; the last
  // one differs and is reported as corrected.
  const Delta delta = ledger.delta(tab_key, {{"a", "uno"}, {"b", "two"}, {"a", "one"}});
  EXPECT_TRUE(delta.new_lines.empty());
  EXPECT_EQ(delta.corrected, (Texts{"one"}));
  // An empty text is a recorded mode key, unlike the absent value that a key without an entry
  // gives.
  EXPECT_EQ(delta.mode_key, "");
  // A key recorded with no lines has an entry.
  const Key other{.tab = "lumivar-u", .meeting = "m-1", .agent_pid = 100};
  ledger.record(other, {}, "k");
  EXPECT_FALSE(ledger.delta(other, {{"a", "uno"}}).first);
  // Asking again gives the same answer, because delta() does not record what it reports.
  EXPECT_EQ(ledger.delta(other, {{"a", "uno"}}).new_lines, (Texts{"uno"}));
}

TEST(Ledger, each_part_of_the_key_keeps_entries_apart) {
  Ledger ledger;
  ledger.record(tab_key, {{"a", "one"}}, "k");
  // Each of these keys differs from the recorded one in exactly one part: the process id, the
  // meeting, then the tab.
  for (const Key& other : {Key{tab_key.tab, tab_key.meeting, 101}, Key{tab_key.tab, "m-2", 100},
                           Key{"lumivar-u", tab_key.meeting, 100}}) {
    EXPECT_TRUE(ledger.delta(other, {{"a", "one"}}).first) << other.tab << other.meeting;
  }
  EXPECT_FALSE(ledger.delta(tab_key, {{"a", "one"}}).first);
}

TEST(Ledger, removing_a_tab_removes_all_its_entries_and_only_them) {
  Ledger ledger;
  ledger.record(tab_key, {{"a", "one"}}, "k");
  ledger.record({tab_key.tab, "m-2", 7}, {{"a", "one"}}, "k");
  // This tab's name begins with the removed tab's whole name, so matching by prefix would remove
  // it as well.
  const Key kept{.tab = "lumivar-tt", .meeting = "m-1", .agent_pid = 100};
  ledger.record(kept, {{"a", "one"}}, "k");
  ledger.remove_tab(tab_key.tab);
  EXPECT_TRUE(ledger.delta(tab_key, {}).first);
  EXPECT_TRUE(ledger.delta({tab_key.tab, "m-2", 7}, {}).first);
  EXPECT_FALSE(ledger.delta(kept, {}).first);
  EXPECT_EQ(ledger.entries().size(), 1u);
}

}  // namespace
