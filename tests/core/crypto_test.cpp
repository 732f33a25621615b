/*
 * Checks SHA-256, HMAC and PBKDF2 against answers the code under test had no part in: digests
 * fixed in tables, and what sha256sum and openssl print for the same input, so those programs must
 * be installed. Small helpers build the input bytes, and digits_of brings a program's printed
 * answer to the lower-case hex that hex() gives, so both sides compare as strings. Random bytes
 * have no known answer, so their length and the absence of repeats are checked instead. Key
 * derivation and random bytes return a value or an error, and the tests assert which one is there
 * before reading it.
 */
#include "core/crypto.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "support/files.h"

namespace crypto = core::crypto;
namespace enc = core::encoding;

namespace {

using test_support::command_output;
using test_support::TempFile;

// Picks the iterator-range constructor, since char iterators cannot become uint8_t list elements.
// A literal passed as the view ends at its first NUL, so inputs with zero bytes are written as
// byte lists instead.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> repeat(std::uint8_t byte, std::size_t n) {
  // Parentheses matter here: braces would mean a list of two elements, not n copies of the byte.
  return std::vector<std::uint8_t>(n, byte);
}

// mt19937 yields the same sequence for a seed on every platform, so a failing case comes back with
// the same bytes. One 32-bit draw is spent per byte, and its low eight bits are kept.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Leans on the project's own hex encoder, whose output encoding_test.cpp checks against fixed
// strings and basenc.
std::string hex(std::span<const std::uint8_t> bytes) { return enc::hex_encode(bytes); }

// The first word of an openssl or coreutils answer as lower-case hex digits,
// without the ':' separators openssl puts between bytes.
std::string digits_of(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      // Blanks before the word are skipped and the first one after it ends the scan, which drops
      // the file name sha256sum prints behind its digest. "AB:0C\n" comes out as "ab0c".
      if (out.empty()) continue;
      break;
    }
    if (c == ':') continue;
    out += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

TEST(crypto, sha256_known_vectors) {
  struct Case {
    std::string message;
    std::string_view digest;
  };
  // The 56-byte message leaves no room for padding in its 64-byte block, so it takes a second one;
  // the million-byte message runs through many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut to 16 characters so that a failure does not print the million-byte message.
    SCOPED_TRACE(c.message.substr(0, 16));
    EXPECT_EQ(hex(crypto::sha256(c.message)), c.digest);
    // The text and the byte overloads must both give the digest that sha256 gives in raw form.
    EXPECT_EQ(crypto::sha256_hex(c.message), c.digest);
    EXPECT_EQ(crypto::sha256_hex(bytes_of(c.message)), c.digest);
  }
}

TEST(crypto, sha256_matches_sha256sum) {
  // Padding adds one marker byte and an 8-byte length to a 64-byte block: 55 + 1 + 8 = 64 just
  // fits, 56 spills into a second block, and 64 and 65 sit on either side of a full one.
  for (const std::size_t n : {std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{64},
                              std::size_t{65}, std::size_t{100'003}}) {
    SCOPED_TRACE(n);
    const auto bytes = noise(n, static_cast<std::uint32_t>(n));
    // The peer reads the bytes from a file, so zero bytes and shell characters in them do no harm
    // to the command line.
    const TempFile file(bytes);
    EXPECT_EQ(digits_of(command_output("sha256sum " + file.quoted())), crypto::sha256_hex(bytes));
  }
}

// RFC 4231 test cases 1-4, 6 and 7 (case 5 checks a truncated output).
TEST(crypto, hmac_sha256_rfc4231_vectors) {
  std::vector<std::uint8_t> counting_key;
  // Gives the 25-byte key 0x01 to 0x19.
  for (std::uint8_t b = 1; b <= 25; ++b) counting_key.push_back(b);
  struct Case {
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> message;
    std::string_view mac;
  };
  // HMAC-SHA256 fills keys shorter than 64 bytes with zeros and hashes longer ones first; the
  // 20-byte and 131-byte keys take these two paths.
  const Case cases[] = {
      {repeat(0x0b, 20), bytes_of("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeat(0xaa, 20), repeat(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {counting_key, repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {repeat(0xaa, 131), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeat(0xaa, 131),
       bytes_of("This is a test using a larger than block-size key and a larger than block-size "
                "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(hex(crypto::hmac_sha256(c.key, c.message)), c.mac);
  }
}

// `openssl mac` as the peer, including the empty key and the empty message.
TEST(crypto, hmac_sha256_matches_openssl_mac) {
  struct Case {
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> message;
  };
  // Keys of 64 and 65 bytes stand on the two sides of the block size, where HMAC changes from
  // using the key as it is to hashing it.
  const Case cases[] = {
      {{}, bytes_of("message under an empty key")},
      {bytes_of("key"), {}},
      {noise(32, 1), noise(1000, 2)},
      {noise(64, 3), noise(64, 4)},
      {noise(65, 5), noise(1, 6)},
      {noise(200, 7), noise(70'000, 8)},
  };
  for (const Case& c : cases) {
    // Names the case by its key; the empty key gives an empty trace.
    SCOPED_TRACE(hex(c.key));
    const TempFile message(c.message);
    const std::string answer =
        command_output("openssl mac -digest SHA256 -macopt hexkey:" + hex(c.key) + " -in " +
                       message.quoted() + " HMAC");
    EXPECT_EQ(digits_of(answer), hex(crypto::hmac_sha256(c.key, c.message)));
    // Built from iterators, not from a C string, so zero bytes in the noise stay in the text and
    // both overloads see equal input.
    const std::string key_text(c.key.begin(), c.key.end());
    const std::string message_text(c.message.begin(), c.message.end());
    EXPECT_EQ(crypto::hmac_sha256(key_text, message_text), crypto::hmac_sha256(c.key, c.message));
  }
}

// `openssl kdf` as the peer. The last row is the shape of a database key
// derivation: a text password, a 16-byte salt, 256000 rounds, 32 bytes.
TEST(crypto, pbkdf2_hmac_sha512_matches_openssl_kdf) {
  struct Case {
    std::vector<std::uint8_t> password;
    std::vector<std::uint8_t> salt;
    std::uint32_t iterations;
    std::size_t key_bytes;
  };
  // SHA-512 gives 64 bytes per PBKDF2 block, so the lengths cover a cut block (1 and 32), exactly
  // one (64), and one plus 16 bytes of a second (80). The five-byte password holds a NUL, a
  // non-UTF-8 byte and both quote characters, which must count as plain bytes.
  const Case cases[] = {
      {bytes_of("password"), bytes_of("salt"), 1, 32},
      {bytes_of("password"), bytes_of("salt"), 2, 64},
      {bytes_of("password"), bytes_of("salt"), 4096, 1},
      {bytes_of("passwordPASSWORDpassword"), bytes_of("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 1000,
       80},
      {{}, noise(16, 1), 10, 32},
      {bytes_of("no salt"), {}, 10, 32},
      {{0x00, 0xff, 0x00, 0x27, 0x22}, noise(16, 2), 3, 32},
      {bytes_of("p\xc3\xa4ssw\xc3\xb6rd with a longer text than one SHA-512 block of 128 "
                "bytes, so that HMAC has to hash the password before it uses it as a key."),
       noise(16, 3), 5, 32},
      {bytes_of("an opaque per-user key text"), noise(16, 4), 256'000, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.password) + " salt " + hex(c.salt) + " iter " +
                 std::to_string(c.iterations));
    const auto key = crypto::pbkdf2_hmac_sha512(c.password, c.salt, c.iterations, c.key_bytes);
    // Stops the test here on an error, because the lines below dereference key. The streamed
    // error() is evaluated on failure alone.
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key->size(), c.key_bytes);
    // Password and salt travel as hex, so any byte, and an empty value too, can be put on the
    // command line.
    const std::string answer = command_output(
        "openssl kdf -keylen " + std::to_string(c.key_bytes) + " -kdfopt digest:SHA512" +
        " -kdfopt hexpass:" + hex(c.password) + " -kdfopt hexsalt:" + hex(c.salt) +
        " -kdfopt iter:" + std::to_string(c.iterations) + " PBKDF2");
    EXPECT_EQ(digits_of(answer), hex(*key));
  }
}

TEST(crypto, pbkdf2_text_password_is_its_bytes) {
  // The é takes two bytes in UTF-8, so a derivation that counted characters or converted the text
  // would give another key.
  const auto salt = noise(16, 9);
  const auto from_text = crypto::pbkdf2_hmac_sha512(std::string_view("s\xc3\xa9same"), salt, 7, 32);
  const auto from_bytes = crypto::pbkdf2_hmac_sha512(bytes_of("s\xc3\xa9same"), salt, 7, 32);
  ASSERT_TRUE(from_text.has_value() && from_bytes.has_value());
  EXPECT_EQ(*from_text, *from_bytes);
}

TEST(crypto, pbkdf2_rejects_degenerate_parameters) {
  struct Case {
    std::uint32_t iterations;
    std::size_t key_bytes;
    std::string_view error;
  };
  // 0x80000000 is 2^31, one more than a signed 32-bit integer holds although it fits the uint32_t
  // parameter; it must end in an error, not in a wrapped count.
  const Case cases[] = {
      {0, 32, "PBKDF2 needs at least one iteration"},
      {1, 0, "PBKDF2 needs a key length above zero"},
      {0x8000'0000u, 32, "PBKDF2 input too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Password and salt are the same valid values in all rows, so the error can come from the
    // count or the length alone.
    const auto key =
        crypto::pbkdf2_hmac_sha512(std::string_view("pw"), noise(16, 1), c.iterations, c.key_bytes);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.error);
  }
}

TEST(crypto, random_bytes_have_the_asked_length_and_differ) {
  // Zero is a valid request and must give an empty vector, not an error.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{4096}}) {
    SCOPED_TRACE(n);
    const auto bytes = crypto::random_bytes(n);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->size(), n);
  }
  // 32-byte draws repeat with probability 2^-256: a repeat means a broken source.
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 8; ++i) {
    const auto bytes = crypto::random_bytes(32);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // insert reports false in second when the set already holds an equal draw.
    EXPECT_TRUE(seen.insert(*bytes).second);
  }
}

TEST(crypto, random_bytes_refuse_oversized_requests) {
  // The one is a size_t before the shift, since shifting an int by 40 is undefined. The result,
  // 2^40 bytes, must come back as an error value.
  const auto bytes = crypto::random_bytes(std::size_t{1} << 40);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), "random bytes: request too large");
}

}  // namespace
