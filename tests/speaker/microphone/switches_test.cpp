/*
 * Feeds one table of raw setting values to the parser and to both environment readers, so a value
 * must give the same answer directly and as BRISVALE_AEC3 or BRISVALE_VPIO; a second test sets one
 * variable and expects the other path to stay on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "speaker/microphone/types.h"

namespace {

namespace types = speaker::microphone::types;

TEST(capture_switches, values_that_switch_a_path_off_and_the_rest) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Case and surrounding whitespace are ignored, even a UTF-8 no-break space (\xc2\xa0), but a
  // space inside the word is not: "o ff" stays on.
  const Case cases[] = {
      {std::nullopt, true}, {"", true},     {"   ", true},    {"2", true},
      {"1", true},          {"yes", true},  {"offf", true},   {"0", false},
      {"no", false},        {"off", false}, {" OFF ", false}, {"False", false},
      {"\tno\n", false},    {"\xff", true}, {"o ff", true},   {"\xc2\xa0off", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(types::is_switch_on(c.value), c.on);
    core::env::FakeEnv env;
    // An unset value leaves both variables absent, which is a different input from the empty
    // string in the next case.
    if (c.value) {
      env.set("BRISVALE_AEC3", *c.value);
      env.set("BRISVALE_VPIO", *c.value);
    }
    EXPECT_EQ(types::aec3_mic_enabled(env), c.on);
    EXPECT_EQ(types::vpio_mic_enabled(env), c.on);
  }
}

TEST(capture_switches, the_two_switches_are_independent) {
  core::env::FakeEnv env{{"BRISVALE_AEC3", "off"}};
  EXPECT_FALSE(types::aec3_mic_enabled(env));
  EXPECT_TRUE(types::vpio_mic_enabled(env));
}

}  // namespace
