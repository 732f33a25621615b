// Temporary folders and whole-file reads and writes for tests.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace test_support
