/*
 * Checks the base64 decoder for audio clips directly, without router or server. A table pairs each
 * text with its bytes or its exact error, and a second test covers the size limit.
 */
#include "api_helpers/audio_base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(decode_audio_base64, strict_canonical_base64) {
  struct Case {
    std::string text;
    std::string bytes;  // when error is empty
    std::string error;
  };
  // Offsets count from the start of the payload, after the trimming and the first comma: in
  // "data:a,QU,I=" the second comma is at 2. Unused bits must be zero: R is 17, binary 010001, so
  // "QR==" leaves 0001 over and fails.
  const Case cases[] = {
      {"UklGRg==", "RIFF", ""},
      {"  UklGRg==\r\n", "RIFF", ""},
      {"data:audio/wav;base64,UklGRg==", "RIFF", ""},
      {"", "", ""},
      {" \n\t", "", ""},
      {"QUJD", "ABC", ""},
      {"QUI=", "AB", ""},
      {"Ukl\nGRg==", "", "Invalid symbol 10, offset 3."},
      {"data:a,QU,I=", "", "Invalid symbol 44, offset 2."},
      {"UklGRg", "", "Invalid padding"},
      {"UklGRg=", "", "Invalid padding"},
      {"QUJD====", "", "Invalid padding"},
      {"QUJDR", "", "Invalid input length: 5"},
      {"QUJ=QUJD", "", "Invalid symbol 61, offset 3."},
      {"QUJ-", "", "Invalid symbol 45, offset 3."},
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUK=", "", "Invalid last symbol 75, offset 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = api_helpers::decode_audio_base64(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(std::string(got->begin(), got->end()), c.bytes);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "Failed to decode audio data: " + c.error);
    }
  }
}

TEST(decode_audio_base64, refuses_oversized_clips_before_decoding) {
  // Gives (11184810 + 2) * 4 valid characters, which would decode to 33554436 bytes, 4 over the
  // limit, so size is the only ground for refusal.
  const std::string huge((api_helpers::max_audio_bytes / 3 + 2) * 4, 'A');
  const auto got = api_helpers::decode_audio_base64(huge);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Failed to decode audio data: audio larger than 33554432 bytes");
}

}  // namespace
