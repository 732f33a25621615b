#include <array>
#include <string_view>
#include <system_error>

#include "core/utf8.h"
#include "lumivar/context/files.h"

namespace lumivar::context {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> data_folders{"general", "prompts", "documents"};
constexpr std::string_view meeting_prefix = "meeting-";
// Instruction files that agent programs look for in their working folder.
constexpr std::array<std::string_view, 3> data_files{"CLAUDE.md", "AGENTS.md", "sources.md"};

bool is_one_of(std::string_view name, const std::array<std::string_view, 3>& names) {
  for (const std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> remove_meeting_data(const fs::path& folder) {
  // The entries to remove are gathered first, so the listing never runs over
  // entries it is removing.
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_error;
    // The entry itself, never what a link points at.
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error) continue;
    const std::string name = core::utf8::to_valid(it->path().filename().native());
    if (fs::is_directory(status) &&
        (is_one_of(name, data_folders) || name.starts_with(meeting_prefix))) {
      folders.push_back(it->path());
    } else if (fs::is_regular_file(status) && is_one_of(name, data_files)) {
      files.push_back(it->path());
    }
  }
  std::vector<fs::path> left;
  for (const fs::path& path : folders) {
    std::error_code removal;
    // remove_all deletes links inside the folder without following them.
    fs::remove_all(path, removal);
    if (removal) left.push_back(path);
  }
  for (const fs::path& path : files) {
    std::error_code removal;
    fs::remove(path, removal);
    if (removal) left.push_back(path);
  }
  return left;
}

}  // namespace lumivar::context
