#include "lumivar/context/folder_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using lumivar::context::digest;
using lumivar::context::folder_name;

// Vectors from Python's hash() of the text's UTF-8 bytes plus 0xFF with
// PYTHONHASHSEED=0, which is SipHash-1-3 with zero keys; lengths around the
// 8-byte block boundary included.
TEST(digest, matches_known_vectors) {
  struct Case {
    std::string text;
    std::string hex;
  };
  const Case cases[] = {
      {"abc", "ef09e0f4"},          {"", "30406ea5"},
      {"abcdefg", "2295ef44"},      {"abcdefgh", "5cd7657f"},
      {"Q3 review #7", "e20dd57b"}, {"日本", "dcce7340"},
      {"  x  ", "499d29ef"},        {std::string(60, 'a'), "bf553ba2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(digest(c.text), c.hex);
  }
}

TEST(digest, keeps_leading_zero_digits) {
  // Eight digits always, all lower-case hexadecimal, whatever the hash value.
  for (int i = 0; i < 2000; ++i) {
    const std::string d = digest("id-" + std::to_string(i));
    ASSERT_EQ(d.size(), 8u) << i;
    for (const char c : d) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << d;
    }
  }
}

TEST(folder_name, names_from_meeting_ids) {
  struct Case {
    std::optional<std::string> id;
    std::string name;
  };
  const Case cases[] = {
      {std::nullopt, "general"},
      {"", "general"},
      {"   \t\n", "general"},
      {"\u3000", "general"},  // Unicode white space only
      {"abc", "meeting-abc-ef09e0f4"},
      {"Q3 review #7", "meeting-Q3review7-e20dd57b"},
      {"日本", "meeting-dcce7340"},
      // The digest is over the id as given, surrounding spaces included.
      {"  x  ", "meeting-x-499d29ef"},
      {"A-b_c.d", "meeting-A-b_cd-7622e3c5"},
      {std::string(60, 'a'), "meeting-" + std::string(48, 'a') + "-bf553ba2"},
      // Path separators and dots can never reach the name.
      {"../../etc", "meeting-etc-" + digest("../../etc")},
      {"a/b\\c", "meeting-abc-" + digest("a/b\\c")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("<none>"));
    EXPECT_EQ(folder_name(c.id), c.name);
  }
}

TEST(folder_name, slug_counts_only_qualifying_characters) {
  // 48 slug characters are taken from beyond the skipped ones.
  std::string id;
  for (int i = 0; i < 50; ++i) id += "x ";
  EXPECT_EQ(folder_name(id), "meeting-" + std::string(48, 'x') + "-" + digest(id));
}

}  // namespace
