// Temporary folders and files, whole-file reads and writes, and command output
// for tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder under the test's temporary folder, removed with everything in it
// when the object goes away (even when a test made parts of it unreadable).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "bv-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content with `bytes`; fails the test when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A file in the temporary folder holding `bytes`, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path in single quotes for a command line (temporary names hold no quote).
  std::string quoted() const { return "'" + path_.string() + "'"; }

 private:
  std::filesystem::path path_;
};

// The lines of `text`, which must end with a line feed (or be empty; the test
// fails otherwise).
std::vector<std::string> split_lines(std::string_view text);

// The bytes this process has read through read(2) and its kin so far, cached
// pages included ("rchar" of /proc/self/io): a test compares two readings to
// see whether a file was read in between. 0 when it cannot be read.
std::uint64_t bytes_read_by_process();

// Runs a command line that the test built from fixed text and quoted paths, and
// answers what it printed on standard output, with "<exit status N>" appended
// when it did not succeed.
std::string command_output(const std::string& command);

}  // namespace test_support
