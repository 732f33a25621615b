/*
 * Checks the BLAKE3 hasher against the b3sum command, against a fixed digest and against itself
 * when the input comes in pieces.
 */
#include "platform/blake3/blake3.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace {

// The input pattern of the official BLAKE3 test vectors: byte i is i % 251.
std::string vector_input(std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

// b3sum's digest of `bytes`, written to a file first.
std::string b3sum_of(const std::string& bytes) {
  test_support::TempDir dir;
  const auto path = dir.file("input");
  test_support::write_file(path, bytes);
  const std::string out = test_support::command_output("b3sum --no-names '" + path.string() + "'");
  return out.substr(0, out.find('\n'));
}

TEST(Blake3, AgreesWithB3sumAroundChunkAndTreeBoundaries) {
  // BLAKE3 works in blocks of 64 bytes and chunks of 1024, so lengths lie on and next to those
  // edges. 31744 bytes are 31 chunks, which make an unbalanced tree.
  for (const std::size_t length :
       {0u,    1u,    63u,   64u,   65u,   1023u, 1024u,  1025u,  2048u,   2049u,
        3072u, 3073u, 4096u, 4097u, 8192u, 8193u, 16384u, 31744u, 102400u, 1u << 20}) {
    const std::string input = vector_input(length);
    EXPECT_EQ(platform::blake3::hex_digest(input), b3sum_of(input)) << length;
  }
}

TEST(Blake3, TheEmptyInputHasTheKnownDigest) {
  EXPECT_EQ(platform::blake3::hex_digest(""),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, PiecesOfAnySizeGiveTheOneShotDigest) {
  // Of the piece sizes only 1 divides this length. With 1000 the last piece is a single byte,
  // since substr stops at the end of the input.
  const std::string input = vector_input(70'001);
  for (const std::size_t piece : {1u, 7u, 64u, 1000u, 1024u, 65536u}) {
    platform::blake3::Hasher hasher;
    for (std::size_t at = 0; at < input.size(); at += piece) {
      hasher.update(std::string_view(input).substr(at, piece));
    }
    EXPECT_EQ(platform::blake3::to_hex(hasher.finalize()), platform::blake3::hex_digest(input))
        << piece;
  }
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
  platform::blake3::Hasher hasher;
  hasher.update("ab");
  EXPECT_EQ(platform::blake3::to_hex(hasher.finalize()), platform::blake3::hex_digest("ab"));
  // Finalizing must not change the state: the digest that follows has to cover "abc", not "c"
  // alone or a padded "ab".
  hasher.update("c");
  EXPECT_EQ(platform::blake3::to_hex(hasher.finalize()), platform::blake3::hex_digest("abc"));
}

}  // namespace
