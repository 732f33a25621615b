#include "lumivar/fileops/removal.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "lumivar/fileops/trash.h"
#include "lumivar/fileops/tree.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops::platform {

std::optional<std::filesystem::path> home_trash(const core::env::Env& env) {
  if (!core::paths::home_dir(env).has_value()) return std::nullopt;
  const std::optional<std::filesystem::path> data = core::paths::data_home(env);
  if (!data.has_value()) return std::nullopt;
  return *data / "Trash";
}

Status delete_items(const std::vector<std::filesystem::path>& items, bool permanent,
                    const std::optional<std::filesystem::path>& trash,
                    const core::clock::Clock& clock) {
  if (!trash.has_value()) return error("No home folder.");
  for (const std::filesystem::path& item : items) {
    Status done;
    if (permanent) {
      done = remove_tree(item);
    } else if (auto moved = move_to_trash(item, *trash, clock.wall_now()); !moved) {
      done = error(std::move(moved).error());
    }
    if (!done)
      return error(fmt::format("Can't delete '{}': {}", files::display(item), done.error()));
  }
  return {};
}

}  // namespace lumivar::fileops::platform
