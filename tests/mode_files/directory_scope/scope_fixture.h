// Folder trees for the scope tests: files written with their parent folders, and
// the regular files a walk yields, as sorted paths relative to the root.
#pragma once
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

}  // namespace scope_fixture
