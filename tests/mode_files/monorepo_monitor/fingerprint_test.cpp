/*
 * Compares `fingerprint_file` with the `b3sum` program on files of random bytes, then checks the
 * error texts for paths that cannot be read. The first test needs `b3sum` to be installed.
 */
#include "mode_files/monorepo_monitor/fingerprint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/files.h"

namespace mm = mode_files::monorepo_monitor;

namespace {

std::string b3sum_file(const std::filesystem::path& path) {
  const std::string out = test_support::command_output("b3sum --no-names '" + path.string() + "'");
  // `b3sum` ends its line with a line feed, which the fingerprint does not have.
  return out.substr(0, out.find('\n'));
}

TEST(FingerprintFile, EqualsB3sumOnFilesOfManySizes) {
  test_support::TempDir dir;
  // The fixed seed gives the same bytes on each run, so a mismatch can be repeated.
  std::mt19937 rng(5);
  // Sizes around the hasher's 1 KiB chunks and this reader's 256 KiB pieces.
  for (const std::size_t size : {0u, 1u, 1024u, 1025u, 262'143u, 262'144u, 262'145u, 3'000'001u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const auto path = dir.file("f" + std::to_string(size) + ".bin");
    test_support::write_file(path, bytes);
    const auto fingerprint = mm::fingerprint_file(path);
    ASSERT_TRUE(fingerprint) << fingerprint.error();
    EXPECT_EQ(*fingerprint, b3sum_file(path)) << size;
    EXPECT_EQ(fingerprint->size(), 64u);
  }
}

TEST(FingerprintFile, FailuresNameThePathInQuotesAndTheSystemError) {
  test_support::TempDir dir;
  const auto missing = dir.file("no such.ts");
  EXPECT_EQ(mm::fingerprint_file(missing).error(),
            "read \"" + missing.string() + "\": No such file or directory (os error 2)");
  EXPECT_EQ(mm::fingerprint_file(dir.path()).error(),
            "read \"" + dir.path().string() + "\": Is a directory (os error 21)");
  // The real tab in this name must come out as a backslash and a `t`, so the message shows it
  // visibly.
  const auto odd = dir.file("tab\there");
  EXPECT_EQ(
      mm::fingerprint_file(odd).error(),
      "read \"" + dir.path().string() + "/tab\\there\": No such file or directory (os error 2)");
}

}  // namespace
