/*
 * Tests percent-encoding of a single URL component, first against hand-written pairs and then
 * against Python's own encoder over all 256 byte values. The second test runs python3 as a child
 * process, so it must be installed.
 */
#include "core/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/files.h"

namespace {

TEST(url_encode_component, keeps_only_unreserved_characters) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"x/../../admin?y=1#z", "x%2F..%2F..%2Fadmin%3Fy%3D1%23z"},
      {"100%", "100%25"},
      {"+&=;,:@", "%2B%26%3D%3B%2C%3A%40"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {std::string_view("\0\n\x7f\xff", 4), "%00%0A%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::url::encode_component(c.text), c.encoded);
  }
}

// Python's quote(..., safe='') keeps exactly the unreserved set and writes
// upper-case hex: every byte value must come out the same.
TEST(url_encode_component, agrees_with_python_for_every_byte) {
  std::string all;
  // The counter is an int because a char could not reach 256 to end the loop. Byte 0 comes first,
  // so the encoder must go by length and not stop at a NUL.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string python = test_support::command_output(
      "python3 -c \"import sys, urllib.parse; "
      "sys.stdout.write(urllib.parse.quote(bytes(range(256)), safe=''))\"");
  EXPECT_EQ(core::url::encode_component(all), python);
}

}  // namespace
