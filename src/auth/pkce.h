// PKCE (RFC 7636) for the browser-based sign-ins: a fresh verifier for each
// attempt and its S256 challenge. The pair lives only as long as its attempt;
// it is never stored or logged.
//
// Pure apart from the random draw: any thread, never blocks. generate() cannot
// fail: when the system's secure generator cannot be used the process ends,
// because no sign-in can be made safe without it.
#pragma once
#include <cstddef>
#include <string>

namespace auth::pkce {

// Verifier length and alphabet: 64 characters of [A-Za-z0-9].
inline constexpr std::size_t verifier_length = 64;

struct Pair {
  std::string verifier;
  std::string challenge;  // base64url(SHA-256(verifier)) without padding: 43 characters
};

// A new verifier, each character drawn uniformly from the 62-character alphabet
// with the cryptographically secure generator (rejection sampling, no modulo
// bias), and its challenge.
Pair generate();

// The challenge of a given verifier.
Pair from_verifier(std::string verifier);

}  // namespace auth::pkce
