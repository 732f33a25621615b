/*
 * Gives tests temporary folders and files that delete themselves, along with whole-file reads and
 * writes, a counter of bytes read and captured shell output. The constructors and write_file
 * report trouble as a non-fatal test failure and return, so the test carries on. An object whose
 * folder or file could not be created keeps an empty path, and its destructor then does nothing.
 * read_file, bytes_read_by_process and command_output raise no test failure and show trouble only
 * in what they return.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::path(testing::TempDir()) / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so path_ is taken from the pattern only
  // after it succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ignored;
  // A test may have made the folder unreadable; make it removable again.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "could not write " << path;
}

TempFile::TempFile(std::span<const std::uint8_t> bytes) {
  std::string pattern = (std::filesystem::path(testing::TempDir()) / "bv-file-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp failed for " << pattern;
    return;
  }
  path_ = pattern;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      ADD_FAILURE() << "could not write " << path_;
      break;
    }
    // write may accept only part of the buffer, so the loop resumes after the bytes already taken.
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::vector<std::string> split_lines(std::string_view text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "text does not end with a line feed";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // Steps past the line feed: "a\n\nb\n" gives "a", "" and "b", with no empty line after the
    // last feed.
    start = end + 1;
  }
  return lines;
}

std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) out += "<exit status " + std::to_string(status) + ">";
  return out;
}

}  // namespace test_support
