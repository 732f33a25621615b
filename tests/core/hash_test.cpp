/*
 * Checks the 32-bit FNV-1a hash against known values, as eight lower-case hex digits with leading
 * zeros kept and as a number.
 */
#include "core/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(fnv1a_32, published_vectors) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {"", "811c9dc5"}, {"a", "e40c292c"}, {"foobar", "bf9cf968"}, {"abc", "1a47e90b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(core::hash::fnv1a_32_hex(c.input), c.hex);
  }
  EXPECT_EQ(core::hash::fnv1a_32("a"), 0xe40c292cu);
}

}  // namespace
