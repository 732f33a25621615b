/*
 * Checks the compile-time lookup from a command name to its position in a name array. The
 * application's own list is built at compile time and looked up name by name, then with slightly
 * altered names that must give no_command. A four-name list with known lengths covers the edges by
 * hand, and static assertions cover the check for distinct names, so a bad list stops the build
 * instead of failing a test.
 */
#include "ipc/detail/name_index.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace {

using ipc::detail::no_command;

// Each entry of the included list becomes a quoted string followed by a comma, so the array
// follows the list's order and its size without a count kept here.
#define BV_COMMAND_NAME(name) #name,
constexpr auto app_names = std::to_array<std::string_view>({
#include "runtime/command_names.inc"
});
#undef BV_COMMAND_NAME

using AppIndex = ipc::detail::NameIndex<app_names>;

static_assert(ipc::detail::names_are_distinct(app_names));

TEST(name_index, finds_every_application_command_name) {
  for (std::size_t i = 0; i < app_names.size(); ++i) {
    SCOPED_TRACE(app_names[i]);
    // A copy, so the match compares contents rather than the literal's address.
    const std::string name(app_names[i]);
    EXPECT_EQ(AppIndex::find(name), i);
  }
}

TEST(name_index, refuses_every_near_miss) {
  for (std::string_view known : app_names) {
    SCOPED_TRACE(known);
    std::string upper(known);
    // The arithmetic assumes a first letter from a to z: 'q' becomes 'Q'. It also needs a
    // non-empty name.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    std::string last_changed(known);
    // A name already ending in x gets y, so the last character differs whatever it was.
    last_changed.back() = last_changed.back() == 'x' ? 'y' : 'x';
    const std::string near_misses[] = {
        upper,
        std::string(known) + " ",
        " " + std::string(known),
        std::string(known.substr(0, known.size() - 1)),
        std::string(known) + "s",
        last_changed,
        std::string(known) + '\0',
    };
    for (const std::string& miss : near_misses) {
      bool is_known = false;
      for (std::string_view other : app_names) is_known = is_known || other == miss;
      if (is_known) continue;  // the variant happens to be another command's name
      EXPECT_EQ(AppIndex::find(miss), no_command) << miss;
    }
  }
}

constexpr std::array<std::string_view, 4> small_names = {"ab", "ac", "b", "abc"};
using SmallIndex = ipc::detail::NameIndex<small_names>;

TEST(name_index, lengths_without_names_and_beyond_the_longest_are_unknown) {
  struct Case {
    std::string name;
    std::size_t found;
  };
  const Case cases[] = {
      {"ab", 0},           {"ac", 1},         {"b", 2},           {"abc", 3},
      {"", no_command},    {"a", no_command}, {"ad", no_command}, {"abcd", no_command},
      {"abd", no_command},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SmallIndex::find(c.name), c.found);
  }
}

static_assert(!ipc::detail::names_are_distinct(std::array<std::string_view, 3>{"a", "b", "a"}));
// The two names differ, yet the check must fail: an empty name is refused as well as a repeated
// one.
static_assert(!ipc::detail::names_are_distinct(std::array<std::string_view, 2>{"a", ""}));

}  // namespace
