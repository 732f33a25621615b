// Folder trees for the scope tests: files written with their parent folders, and
// the regular files a walk yields, as sorted paths relative to the root.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scope_fixture {

// Writes each (relative path, content) under `root`, creating folders.
void write_tree(const std::filesystem::path& root,
                const std::vector<std::pair<std::string, std::string>>& files);

// Creates the empty files at the relative `paths` under `root`.
void touch_all(const std::filesystem::path& root, const std::vector<std::string>& paths);

// The regular files the walker yields under `root`, relative and sorted.
std::vector<std::string> walked_files(const std::filesystem::path& root);

// Every regular file under `root` (no filter), relative and sorted, except the
// contents of ".git" folders.
std::vector<std::string> all_files(const std::filesystem::path& root);

// A chain of `depth` folders named `name` below `root` (root/d/d/.../d) with
// an empty file `leaf` at its bottom, made and removed through descriptors, so
// the chain may be deeper than the longest path the system takes. Removed when
// the object goes.
class DeepChain {
 public:
  DeepChain(std::filesystem::path root, std::size_t depth, std::string name, std::string leaf);
  ~DeepChain();
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  // Writes `content` as `file` in the bottom folder; false when it cannot.
  bool write_at_bottom(std::string_view file, std::string_view content) const;

 private:
  std::filesystem::path root_;
  std::size_t depth_;
  std::string name_;
};

}  // namespace scope_fixture
