/*
 * Climbs from the file's folder towards the connected folder, probing each level for a manifest,
 * and the first hit wins, so a nested package hides the one around it. When the climb ends without
 * a hit, the name comes from the relative path alone. A name that is not valid UTF-8 is replaced
 * by ".".
 */
#include "mode_files/monorepo_monitor/package.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "core/utf8.h"
#include "mode_files/directory_scope/path_parts.h"

namespace mode_files::monorepo_monitor {
namespace {

constexpr std::array<std::string_view, 4> kManifests = {"package.json", "Cargo.toml", "go.mod",
                                                        "pyproject.toml"};

// stat follows symbolic links, so a link to a manifest counts, while a directory of that name does
// not.
bool package_holds_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string package_for_path(const std::filesystem::path& connected,
                             const std::filesystem::path& file) {
  namespace ds = mode_files::directory_scope;
  std::filesystem::path folder = file.parent_path();
  // With /r connected, /r/libs/ui/src/x.ts and a manifest in libs/ui, src is probed first and the
  // answer is "libs/ui".
  while (!folder.empty() && ds::path_starts_with(folder, connected)) {
    for (const auto manifest : kManifests) {
      if (!package_holds_regular_file(folder / manifest)) continue;
      const auto relative = ds::relative_text(connected, folder);
      if (!relative || relative->empty() || !core::utf8::is_valid(*relative)) return ".";
      return *relative;
    }
    const auto parent = folder.parent_path();
    // The root is its own parent; without this test the loop would not end there.
    if (parent == folder) break;
    folder = parent;
  }
  const auto relative = ds::relative_text(connected, file);
  if (!relative || relative->empty()) return ".";
  // Without a slash find gives npos and the whole text is kept: /r/README.md gives "README.md".
  const std::string first = relative->substr(0, relative->find('/'));
  if (!core::utf8::is_valid(first)) return ".";
  return first;
}

}  // namespace mode_files::monorepo_monitor
