// Folders and items the file-operation tests make: temporary folders by their
// canonical path, a folder on a second file system, a unix socket, listings.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace fileops_test {

// A temporary folder by its canonical path (what resolve() hands back).
struct Folder {
  test_support::TempDir dir{"bv-fileops"};
  std::filesystem::path path = std::filesystem::canonical(dir.path());
  std::filesystem::path operator/(std::string_view name) const { return path / name; }
  std::string text(std::string_view name) const { return (path / name).string(); }
};

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A folder on another file system than the temporary folder (tmpfs in
// /dev/shm), removed with the object; none when there is no such place.
class OtherVolume {
 public:
  OtherVolume() {
    struct stat tmp {};
    struct stat shm {};
    if (::stat(testing::TempDir().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev) {
      return;
    }
    std::string pattern = "/dev/shm/bv-fileops-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~OtherVolume() {
    std::error_code ignored;
    if (path_) std::filesystem::remove_all(*path_, ignored);
  }
  OtherVolume(const OtherVolume&) = delete;
  OtherVolume& operator=(const OtherVolume&) = delete;
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

// A unix socket file at `path` (left in place when the socket is closed): an
// item no copy can make.
inline void make_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::copy(path.native().begin(), path.native().end(), address.sun_path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

}  // namespace fileops_test
