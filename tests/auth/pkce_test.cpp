/*
 * Checks PKCE pairs first against the example of RFC 7636, then over 100,000 generated pairs for
 * length, alphabet, uniqueness and an even spread of characters.
 */
#include "auth/pkce.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unordered_set>

#include "core/crypto.h"
#include "core/encoding.h"

namespace {

// Narrower than RFC 7636, which also allows "-", ".", "_" and "~"; the verifier in the RFC's
// example would fail this check.
bool is_verifier_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_base64url_char(char c) { return is_verifier_char(c) || c == '-' || c == '_'; }

TEST(pkce, rfc7636_appendix_b_vector) {
  const auth::pkce::Pair pair =
      auth::pkce::from_verifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(pair.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(pair.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(pkce, generated_pairs_have_the_form_and_challenge_of_their_verifier) {
  constexpr int draws = 100'000;
  std::unordered_set<std::string> verifiers;
  std::array<int, 128> seen{};
  for (int i = 0; i < draws; ++i) {
    const auth::pkce::Pair pair = auth::pkce::generate();
    ASSERT_EQ(pair.verifier.size(), 64u) << pair.verifier;
    for (const char c : pair.verifier) {
      ASSERT_TRUE(is_verifier_char(c)) << pair.verifier;
      // The assertion above has shown the character to be ASCII, so the index stays below 128.
      ++seen[static_cast<unsigned char>(c)];
    }
    // A SHA-256 digest has 256 bits; at 6 bits a character, unpadded, that takes 43.
    ASSERT_EQ(pair.challenge.size(), 43u) << pair.challenge;
    for (const char c : pair.challenge) ASSERT_TRUE(is_base64url_char(c)) << pair.challenge;
    verifiers.insert(pair.verifier);
    if (i < 100) {
      // The challenge computed independently of the module's own encoding path.
      EXPECT_EQ(pair.challenge,
                core::encoding::base64url_encode(core::crypto::sha256(pair.verifier)));
    }
  }
  EXPECT_EQ(verifiers.size(), static_cast<std::size_t>(draws));
  // Every one of the 62 characters turns up, and none is drawn far more often
  // than the others (6.4 million draws, about 103 000 each).
  for (char c = 0; c >= 0 && c < 127; ++c) {
    if (!is_verifier_char(c)) continue;
    // A byte taken modulo 62 would fail here: 256 is 4 * 62 + 8, so eight characters would come up
    // about 125,000 times and the others 100,000.
    EXPECT_GT(seen[static_cast<unsigned char>(c)], 95'000) << c;
    EXPECT_LT(seen[static_cast<unsigned char>(c)], 112'000) << c;
  }
}

}  // namespace
