#include "mode_files/directory_scope/scope_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mode_files/directory_scope/walker.h"
#include "support/files.h"

namespace scope_fixture {

void write_tree(const std::filesystem::path& root,
                const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [relative, content] : files) {
    const auto path = root / relative;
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
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink()) {
      out.push_back(std::filesystem::relative(it->path(), root).string());
    }
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace scope_fixture
