// Semantic versions (semver.org 2.0.0): read strictly and ordered by precedence.
// The update feed offers a release only when its version is greater than the
// running one, and the version text becomes part of file and folder names, so
// anything outside the grammar (a leading "v", an empty identifier, "/" or "..")
// is refused rather than guessed at.
//
//   auto a = updates::semver::parse("1.2.0-rc.1+build.5");
//   auto b = updates::semver::parse("1.2.0");
//   *a < *b   // a pre-release comes before its release; build metadata is ignored
//
// Pure functions: any thread, no blocking.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace updates::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
  std::vector<std::string> build;        // after "+"; no part of the order

  // Precedence: major, minor, patch, then a version without pre-release above
  // one with it, then the pre-release identifiers one by one (numeric ones
  // numerically and below alphanumeric ones, which compare as ASCII; more
  // identifiers above fewer when all before are equal).
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Reads `text` as a whole; the error says what is wrong ("leading zero in the
// minor number", "empty pre-release identifier").
Result<Version> parse(std::string_view text);

}  // namespace updates::semver
