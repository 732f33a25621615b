/*
 * Builds folder trees for the tests and lists them in two ways that can be compared directly:
 * through the walker under test, and through the standard library with no ignore rules. Both lists
 * are relative to the root and sorted, since neither traversal promises an order. The deep chain
 * is made, written to and taken down with calls relative to an open folder, so no long path is
 * ever passed to the system.
 */
#include "mode_files/directory_scope/scope_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/unique_fd.h"
#include "mode_files/directory_scope/walker.h"
#include "support/files.h"

namespace scope_fixture {

void write_tree(const std::filesystem::path& root,
                const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [relative, content] : files) {
    const auto path = root / relative;
    // Does nothing for folders that exist already, but throws when a parent is a regular file, so
    // no entry may use another entry's file as a folder.
    std::filesystem::create_directories(path.parent_path());
    test_support::write_file(path, content);
  }
}

void touch_all(const std::filesystem::path& root, const std::vector<std::string>& paths) {
  for (const auto& relative : paths) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    test_support::write_file(path, "");
  }
}

std::vector<std::string> walked_files(const std::filesystem::path& root) {
  std::vector<std::string> out;
  auto walk = mode_files::directory_scope::walker(root);
  while (auto step = walk.next()) {
    // Error steps are dropped silently, so a test that cares about errors must run the walk
    // itself.
    if (!*step) continue;
    if ((*step)->type != mode_files::directory_scope::EntryType::file) continue;
    out.push_back((*step)->path.lexically_relative(root).string());
  }
  std::ranges::sort(out);
  return out;
}

std::vector<std::string> all_files(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      // Must come before the loop's increment, which would otherwise enter the folder.
      it.disable_recursion_pending();
      continue;
    }
    // is_regular_file follows links, so a link to a file has to be excluded separately.
    if (it->is_regular_file() && !it->is_symlink()) {
      out.push_back(std::filesystem::relative(it->path(), root).string());
    }
  }
  std::ranges::sort(out);
  return out;
}

namespace {

// The bottom folder of the chain, opened level by level.
core::UniqueFd open_bottom(const std::filesystem::path& root, std::size_t depth,
                           const std::string& name) {
  core::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i < depth && fd.is_open(); ++i) {
    // The child is opened before reset closes its parent, so two descriptors at most are held. A
    // failed open leaves fd closed, which ends the loop and tells the caller.
    fd.reset(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd;
}

}  // namespace

// Failures are recorded with ADD_FAILURE and EXPECT because the ASSERT macros cannot be used in a
// constructor. The object then still exists, and its destructor removes what was made.
DeepChain::DeepChain(std::filesystem::path root, std::size_t depth, std::string name,
                     std::string leaf)
    : root_(std::move(root)), depth_(depth), name_(std::move(name)) {
  std::filesystem::create_directories(root_);
  core::UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; i < depth_ && fd.is_open(); ++i) {
    if (::mkdirat(fd.get(), name_.c_str(), 0755) != 0) ADD_FAILURE() << "mkdirat level " << i;
    fd.reset(::openat(fd.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd.is_open()) {
    ADD_FAILURE() << "the chain could not be made";
    return;
  }
  const core::UniqueFd file(
      ::openat(fd.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_TRUE(file.is_open()) << "the leaf could not be made";
}

DeepChain::~DeepChain() {
  // Climbs the chain up one level at a time: root/d/d becomes root/up, the
  // emptied root/d goes, root/up becomes root/d; what is left is shallow.
  const core::UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return;
  const std::string inner = name_ + "/" + name_;
  struct stat info {};
  // With three levels, d/d/d becomes d/d and then d, where d/d no longer exists and the loop ends.
  // The inner folder must move out first, as AT_REMOVEDIR takes just an empty folder. So the upper
  // levels may hold nothing but the next one, and the chain's folders must not be named "up".
  while (::fstatat(fd.get(), inner.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (::renameat(fd.get(), inner.c_str(), fd.get(), "up") != 0 ||
        ::unlinkat(fd.get(), name_.c_str(), AT_REMOVEDIR) != 0 ||
        ::renameat(fd.get(), "up", fd.get(), name_.c_str()) != 0) {
      ADD_FAILURE() << "the chain could not be taken down";
      return;
    }
  }
  // The error_code overload does not throw on a file system error, which in a destructor would end
  // the program.
  std::error_code ignored;
  std::filesystem::remove_all(root_ / name_, ignored);
}

bool DeepChain::write_at_bottom(std::string_view file, std::string_view content) const {
  const core::UniqueFd bottom = open_bottom(root_, depth_, name_);
  if (!bottom.is_open()) return false;
  // A string_view need not end in a null byte, hence the copy. An existing file is emptied first.
  const core::UniqueFd fd(::openat(bottom.get(), std::string(file).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // A short write counts as failure; empty content succeeds, as 0 equals 0.
  return fd.is_open() &&
         ::write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size());
}

}  // namespace scope_fixture
