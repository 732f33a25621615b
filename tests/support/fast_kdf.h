// Test programs whose cases each create a user database of their own link
// fast_kdf.cpp, which lowers the PBKDF2 iteration count of the keys they derive
// (0.4 s per new database at SQLCipher's 256000) for the whole program. A case that
// needs SQLCipher's own count (a file SQLCipher keys under its passphrase, a file
// another process reads) holds a RealKdf while it runs.
#pragma once

#include <cstdint>

namespace test_support {

// The count fast_kdf.cpp sets: enough rounds to run the derivation, few enough to
// cost nothing.
inline constexpr std::uint32_t fast_kdf_iterations = 64;

// SQLCipher's count while it lives, the fast one again afterwards.
class RealKdf {
 public:
  RealKdf();
  ~RealKdf();
  RealKdf(const RealKdf&) = delete;
  RealKdf& operator=(const RealKdf&) = delete;
};

}  // namespace test_support
