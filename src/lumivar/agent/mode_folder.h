// The folder new agent tabs of a mode start in (lumivar_mode_folder): the
// mode's project folder among its connected folders, or, when none of them can
// be used, the one the interface names as missing.
//
// Threads: the command runs on the async runtime; the store and file-system
// lookup runs on the blocking pool. It never fails: a lookup that cannot finish
// answers no folder.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/json.h"

namespace lumivar::agent {

// The answer of lumivar_mode_folder: {"path", "missing"}.
struct ModeFolder {
  std::optional<std::string> path;     // the folder new tabs of the mode start in
  std::optional<std::string> missing;  // the first connected folder, when none is usable
  friend bool operator==(const ModeFolder&, const ModeFolder&) = default;
};

constexpr auto json_record(core::json::Tag<ModeFolder>) {
  using core::json::field;
  return core::json::record<ModeFolder>("ModeFolder", field<&ModeFolder::path>("path"),
                                        field<&ModeFolder::missing>("missing"));
}

// IPC lumivar_mode_folder. No mode id, an empty one and "general" answer no
// folder without reading the store.
boost::asio::awaitable<ModeFolder> lumivar_mode_folder(std::optional<std::string> mode_id);

}  // namespace lumivar::agent
