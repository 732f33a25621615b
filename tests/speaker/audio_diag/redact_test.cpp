/*
 * Checks how a device name is prepared for output: the word before a possessive ending is replaced
 * by a placeholder, and overlong names are shortened.
 */
#include "speaker/audio_diag/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using speaker::audio_diag::redact_device_name;

TEST(redact_device_name, possessives_lose_the_owner) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // The ending may use a straight or a curly apostrophe and either case of s, and is copied
  // through as written, like the surrounding spaces and opening bracket. With no word in front
  // there is nothing to replace.
  const Case cases[] = {
      {"John's AirPods", "[name]'s AirPods"},
      {"(Mary\xE2\x80\x99s iPhone)", "([name]\xE2\x80\x99s iPhone)"},
      {"JOHN'S Mic", "[name]'S Mic"},
      {"Built-in Microphone", "Built-in Microphone"},
      {"'s", "'s"},
      {"\xE2\x80\x99s alone", "\xE2\x80\x99s alone"},
      {"a  b's", "a  [name]'s"},
      {" Ann's ", " [name]'s "},
      {"\"Bob's\" headset", "\"Bob's\" headset"},
      {"J\xC3\xB6rg's Mic", "[name]'s Mic"},
      {"Its", "Its"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_device_name(c.name), c.expected);
  }
}

TEST(redact_device_name, long_names_are_cut_to_80_characters) {
  // The ellipsis comes on top of the 80 kept characters, so a cut name has 81. A name of exactly
  // 80 gets none.
  EXPECT_EQ(redact_device_name(std::string(100, 'x')), std::string(80, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(redact_device_name(std::string(80, 'x')), std::string(80, 'x'));
  // Characters, not bytes: 100 two-byte letters keep 80 of them.
  std::string umlauts;
  for (int i = 0; i < 100; ++i) umlauts += "\xC3\xB6";
  std::string kept;
  for (int i = 0; i < 80; ++i) kept += "\xC3\xB6";
  EXPECT_EQ(redact_device_name(umlauts), kept + "\xE2\x80\xA6");
}

}  // namespace
