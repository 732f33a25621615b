// The checkout state of a connected folder as git reports it: the branch HEAD
// points to, the commit of HEAD, and whether HEAD is detached (a commit but no
// branch). A plain value.
#pragma once
#include <optional>
#include <string>

namespace mode_files::monorepo_monitor {

struct GitSnapshot {
  std::optional<std::string> branch;
  std::optional<std::string> commit;
  bool detached = false;

  bool operator==(const GitSnapshot&) const = default;
};

}  // namespace mode_files::monorepo_monitor
