/*
 * Checks the base64, base64url and hex functions of core::encoding in both directions. One shared
 * table of byte strings and their three texts drives the encode, decode and padding tests, and
 * round trips and a comparison with coreutils' basenc extend that to longer input. The
 * malformed-text tests fix the exact error wording and offset, so a change to a decoder's messages
 * or to the order of its checks shows up here. Decoders return a value or an error, and
 * has_value() is asserted before either is read.
 */
#include "core/encoding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace enc = core::encoding;

namespace {

using test_support::command_output;
using test_support::TempFile;

// The view carries its length, so an empty text gives an empty vector.
std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Deterministic pseudo-random bytes, so a failure reproduces.
std::vector<std::uint8_t> noise_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  // One 32-bit draw per byte, of which the low eight bits are kept.
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// RFC 4648 section 10 vectors, plus bytes that hit the two alphabet-specific
// symbols.
struct EncodeCase {
  // The bytes are both the encoders' input and the exact result expected from the decoders.
  std::vector<std::uint8_t> bytes;
  std::string_view base64;
  // Without padding, as the encoder must write it; the padded form is derived in its own test.
  std::string_view base64url;
  std::string_view hex;
};

// Built on the first call and then shared by the tests that loop over it. The string_view members
// refer to literals, which live as long as the program.
const std::vector<EncodeCase>& encode_cases() {
  // For 0xfb 0xff the bits 11111011 11111111 split into 111110, 111111 and 1111 filled up with 00,
  // that is 62, 63 and 60: '+', '/' and '8', or '-', '_' and '8' in the URL alphabet.
  static const std::vector<EncodeCase> cases = {
      {text_bytes(""), "", "", ""},
      {text_bytes("f"), "Zg==", "Zg", "66"},
      {text_bytes("fo"), "Zm8=", "Zm8", "666f"},
      {text_bytes("foo"), "Zm9v", "Zm9v", "666f6f"},
      {text_bytes("foob"), "Zm9vYg==", "Zm9vYg", "666f6f62"},
      {text_bytes("fooba"), "Zm9vYmE=", "Zm9vYmE", "666f6f6261"},
      {text_bytes("foobar"), "Zm9vYmFy", "Zm9vYmFy", "666f6f626172"},
      {{0xfb, 0xff}, "+/8=", "-_8", "fbff"},
      {{0xff, 0xff, 0xfe}, "///+", "___-", "fffffe"},
      {{0x00}, "AA==", "AA", "00"},
      {{0x00, 0x00, 0x00}, "AAAA", "AAAA", "000000"},
      {{0x03, 0xe0, 0x7f, 0x80}, "A+B/gA==", "A-B_gA", "03e07f80"},
  };
  return cases;
}

TEST(encoding, encodes_known_vectors) {
  for (const EncodeCase& c : encode_cases()) {
    SCOPED_TRACE(c.base64);
    EXPECT_EQ(enc::base64_encode(c.bytes), c.base64);
    EXPECT_EQ(enc::base64url_encode(c.bytes), c.base64url);
    EXPECT_EQ(enc::hex_encode(c.bytes), c.hex);
    // Copied by iterators, so the cases with zero bytes keep their full length in the text
    // overloads.
    const std::string as_text(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(enc::base64_encode(std::string_view(as_text)), c.base64);
    EXPECT_EQ(enc::base64url_encode(std::string_view(as_text)), c.base64url);
    EXPECT_EQ(enc::hex_encode(std::string_view(as_text)), c.hex);
  }
}

TEST(encoding, decodes_known_vectors) {
  for (const EncodeCase& c : encode_cases()) {
    SCOPED_TRACE(c.base64);
    const auto b64 = enc::base64_decode(c.base64);
    // An error ends the test here, before the dereference below.
    ASSERT_TRUE(b64.has_value()) << b64.error();
    EXPECT_EQ(*b64, c.bytes);
    const auto url = enc::base64url_decode(c.base64url);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(*url, c.bytes);
    const auto hex = enc::hex_decode(c.hex);
    ASSERT_TRUE(hex.has_value()) << hex.error();
    EXPECT_EQ(*hex, c.bytes);
  }
}

// base64url readers take the padded form too; it is the standard form with
// the URL alphabet.
TEST(encoding, base64url_decoder_accepts_padding) {
  for (const EncodeCase& c : encode_cases()) {
    // Fills up to a multiple of four: "Zg" becomes "Zg==", "Zm8" becomes "Zm8=", and "Zm9v" and
    // the empty text stay as they are.
    std::string padded(c.base64url);
    while (padded.size() % 4 != 0) padded += '=';
    SCOPED_TRACE(padded);
    const auto got = enc::base64url_decode(padded);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.bytes);
  }
}

TEST(encoding, hex_decoder_accepts_either_case) {
  struct Case {
    std::string_view text;
    std::vector<std::uint8_t> bytes;
  };
  // "aBcDeF" mixes the cases within one byte's two digits, so both digits must accept either case.
  const Case cases[] = {
      {"ABCDEF", {0xab, 0xcd, 0xef}},
      {"aBcDeF", {0xab, 0xcd, 0xef}},
      {"0aF9", {0x0a, 0xf9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = enc::hex_decode(c.text);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.bytes);
  }
}

// Every length from 0 to 3 groups over, and every byte value, survive a round
// trip through each form.
TEST(encoding, round_trips) {
  std::vector<std::vector<std::uint8_t>> inputs;
  // Thirteen bytes are four groups of three and one over, so remainders of 0, 1 and 2 bytes all
  // occur more than once.
  for (std::size_t n = 0; n <= 13; ++n)
    inputs.push_back(noise_bytes(n, static_cast<std::uint32_t>(n)));
  std::vector<std::uint8_t> all_values(256);
  for (std::size_t i = 0; i < all_values.size(); ++i) all_values[i] = static_cast<std::uint8_t>(i);
  inputs.push_back(all_values);
  // 2^20 bytes leave one byte after the last group of three, so this long input also ends in a
  // padded group.
  inputs.push_back(noise_bytes(1 << 20, 7));
  for (const auto& bytes : inputs) {
    // Traces the size alone, as the largest input is a megabyte.
    SCOPED_TRACE(bytes.size());
    const auto b64 = enc::base64_decode(enc::base64_encode(bytes));
    ASSERT_TRUE(b64.has_value()) << b64.error();
    EXPECT_EQ(*b64, bytes);
    const auto url = enc::base64url_decode(enc::base64url_encode(bytes));
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(*url, bytes);
    const auto hex = enc::hex_decode(enc::hex_encode(bytes));
    ASSERT_TRUE(hex.has_value()) << hex.error();
    EXPECT_EQ(*hex, bytes);
  }
}

// Malformed text: each case names the decoder's expected error, or nothing
// when the text must be accepted.
TEST(encoding, base64_decoder_rejects_malformed_text) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> error;
  };
  // The length is judged first: "Zm9v\nZm9v" is reported for its 9 characters, not for the line
  // break. '=' counts as padding in the last group alone, so "Zg==Zg==" fails at offset 2. In
  // "Zm9=" the '9' is 61, binary 111101, whose low two bits belong to no byte and are not zero;
  // '8' is 60, binary 111100, so "Zm8=" passes. Printable characters are quoted in the message,
  // other bytes are given in hex.
  const Case cases[] = {
      {"Zg==", std::nullopt},
      {"Zg", "invalid base64: length 2 is not a multiple of 4"},
      {"Zg=", "invalid base64: length 3 is not a multiple of 4"},
      {"Zm9vY", "invalid base64: length 5 is not a multiple of 4"},
      {"Z===", "invalid base64: unexpected character '=' at offset 1"},
      {"====", "invalid base64: unexpected character '=' at offset 0"},
      {"Zg=a", "invalid base64: unexpected character '=' at offset 2"},
      {"Zg==Zg==", "invalid base64: unexpected character '=' at offset 2"},
      {"Zm-v", "invalid base64: unexpected character '-' at offset 2"},
      {"Zm_v", "invalid base64: unexpected character '_' at offset 2"},
      {"Zm9v\nZm9v", "invalid base64: length 9 is not a multiple of 4"},
      {"Zm9 ", "invalid base64: unexpected character ' ' at offset 3"},
      {std::string_view("Zm\x01v", 4), "invalid base64: unexpected byte 0x01 at offset 2"},
      {"Zm\xc3\xa9", "invalid base64: unexpected byte 0xc3 at offset 2"},
      {"Zm9vZ\x80==", "invalid base64: unexpected byte 0x80 at offset 5"},
      // 'h' leaves 4 set bits below the single byte of "Zh==".
      {"Zh==", "invalid base64: non-zero unused bits at offset 1"},
      {"Zm9=", "invalid base64: non-zero unused bits at offset 2"},
      {"Zm8=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = enc::base64_decode(c.text);
    // Asserted, not expected: after a mismatch the error() below would be read from a result that
    // holds a value.
    ASSERT_EQ(got.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(got.error(), *c.error);
    }
  }
}

// Long texts are decoded 32 symbols at a time where the processor allows: every
// byte that is not a symbol, at every offset of a text spanning two such blocks
// and a tail, is reported where it stands.
TEST(encoding, base64_decoder_finds_a_stray_byte_anywhere_in_a_long_text) {
  // 54 bytes are 18 whole groups, so the text has no padding and all 72 places hold symbols: two
  // blocks of 32 and a tail of 8.
  const std::string good = enc::base64_encode(noise_bytes(54, 11));  // 72 symbols
  ASSERT_EQ(good.size(), 72U);
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Skips the 64 symbols, which leaves 192 stray byte values to try.
    if (alphabet.find(c) != std::string_view::npos) continue;
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string text = good;
      // Replaces a symbol and adds none, so the length stays 72 and the length check cannot answer
      // first.
      text[at] = c;
      // A '=' in the last two places may read as padding.
      if (c == '=' && at >= good.size() - 2) continue;
      const auto got = enc::base64_decode(text);
      ASSERT_FALSE(got.has_value()) << byte << " at " << at;
      // Compares the end of the message alone, since its middle differs between printable
      // characters and other bytes.
      EXPECT_TRUE(got.error().ends_with(fmt::format(" at offset {}", at)))
          << byte << " at " << at << ": " << got.error();
    }
  }
}

TEST(encoding, base64url_decoder_rejects_malformed_text) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> error;
  };
  // Padding may be left out or complete, but not partial: "Zg=" fails at its first '='. A lone
  // symbol carries 6 bits, too few for a byte, so "Zm9vY" is truncated, reported at offset 4 where
  // that group starts. "Zh" fails because 'h' is 33, binary 100001, and its low four bits are left
  // over but not zero.
  const Case cases[] = {
      {"Zg", std::nullopt},
      {"Zg==", std::nullopt},
      {"Zg=", "invalid base64url: incomplete padding at offset 2"},
      {"Zm8==", "invalid base64url: incomplete padding at offset 3"},
      {"Z", "invalid base64url: truncated final group at offset 0"},
      {"Zm9vY", "invalid base64url: truncated final group at offset 4"},
      {"Z===", "invalid base64url: unexpected character '=' at offset 1"},
      {"=", "invalid base64url: incomplete padding at offset 0"},
      {"Zm+v", "invalid base64url: unexpected character '+' at offset 2"},
      {"Zm/v", "invalid base64url: unexpected character '/' at offset 2"},
      {"Zm9v=", "invalid base64url: incomplete padding at offset 4"},
      {"Zh", "invalid base64url: non-zero unused bits at offset 1"},
      {"Zm9", "invalid base64url: non-zero unused bits at offset 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = enc::base64url_decode(c.text);
    // Guards the error() call below, which needs a result without a value.
    ASSERT_EQ(got.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(got.error(), *c.error);
    }
  }
}

TEST(encoding, hex_decoder_rejects_malformed_text) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The last text needs its explicit length: as a plain literal it would end at the NUL, leave
  // "0", and give the odd-length error instead.
  const Case cases[] = {
      {"a", "invalid hex: odd length 1"},
      {"abc", "invalid hex: odd length 3"},
      {"zz", "invalid hex: unexpected character 'z' at offset 0"},
      {"0g", "invalid hex: unexpected character 'g' at offset 1"},
      {"00 1", "invalid hex: unexpected character ' ' at offset 2"},
      {"0x00", "invalid hex: unexpected character 'x' at offset 1"},
      {std::string_view("0\0", 2), "invalid hex: unexpected byte 0x00 at offset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = enc::hex_decode(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

// coreutils' basenc is an independent encoder: our text must match its output
// (it pads base64url and writes upper-case hex, so those are normalised).
TEST(encoding, matches_coreutils_basenc) {
  // The small sizes cover empty input and each remainder by three; 65537 is one byte more than 64
  // KiB.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                              std::size_t{1000}, std::size_t{65537}}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> bytes = noise_bytes(n, 42 + static_cast<std::uint32_t>(n));
    const TempFile file(bytes);
    // -w0 turns off basenc's line wrapping, so its output can be compared as it stands.
    EXPECT_EQ(command_output("basenc --base64 -w0 < " + file.quoted()), enc::base64_encode(bytes));

    std::string url = command_output("basenc --base64url -w0 < " + file.quoted());
    // Decodes basenc's text while the padding is still on it, so the decoder also meets padded
    // base64url from a foreign encoder.
    const auto padded = enc::base64url_decode(url);
    ASSERT_TRUE(padded.has_value()) << padded.error();
    EXPECT_EQ(*padded, bytes);
    while (!url.empty() && url.back() == '=') url.pop_back();
    EXPECT_EQ(url, enc::base64url_encode(bytes));

    const std::string upper_hex = command_output("basenc --base16 -w0 < " + file.quoted());
    // Runs before the digits are lowered, which gives the decoder upper-case input.
    const auto decoded = enc::hex_decode(upper_hex);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    std::string lower_hex = upper_hex;
    for (char& ch : lower_hex) {
      // Digits 0 to 9 have no case, so A to F are the letters to change.
      if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
    }
    EXPECT_EQ(lower_hex, enc::hex_encode(bytes));
  }
}

}  // namespace
