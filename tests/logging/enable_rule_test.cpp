#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "logging/logging.h"

namespace {

TEST(enable_rule, value_switches_logging_on_or_off) {
  struct Case {
    std::optional<std::string_view> value;
    bool on;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"0", false},
      {"no", false},
      {"off", false},
      {"false", false},
      {"OFF ", false},
      {"  off\t", false},
      {"False", false},
      {"\tNo\n", false},
      {"   ", false},
      {"\xC2\xA0off\xE3\x80\x80", false},  // U+00A0 and U+3000 around it
      {"\xE2\x80\x83"
       "FALSE\xE2\x80\xA8",
       false},  // U+2003 and U+2028
      {"\xC2\x85"
       "0\xE1\x9A\x80",
       false},  // U+0085 and U+1680
      {"\xE2\x80\xAF"
       "no\xE2\x81\x9F",
       false},  // U+202F and U+205F
      {"1", true},
      {"2", true},
      {"yes", true},
      {"debug", true},
      {"verbose", true},
      {"true", true},
      {"on", true},
      {"o ff", true},
      {"offf", true},
      {"00", true},
      {"\xE2\x80\x8Boff", true},  // U+200B is not white space
      {"\x1C"
       "off",
       true},                                          // nor is U+001C
      {"\xEF\xBC\xAF\xEF\xBC\xA6\xEF\xBC\xA6", true},  // full-width OFF is not ASCII
      {"\xFF", true},                                  // invalid UTF-8 becomes U+FFFD
      {"off\xFF", true},
      {"\xC0\xA0off", true},      // an overlong blank is not a blank
      {"\xED\xA0\x80off", true},  // nor is a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? "value=[" + std::string(*c.value) + "]" : std::string("unset"));
    EXPECT_EQ(logging::is_enabling_value(c.value), c.on);
  }
}

}  // namespace
