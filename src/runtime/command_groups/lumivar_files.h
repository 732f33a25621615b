// File browser commands: the home screen, folder listings, previews, raw reads,
// opening inside and outside the application, and media URLs; one row per
// command (see ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/lumivar_files.cpp; runtime/command_table routes among the
// groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/files/commands.h"

namespace runtime::command_groups {

struct LumivarFilesCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"fs_home", &lumivar::files::fs_home>(),
      ipc::async<"fs_list", &lumivar::files::fs_list>(ipc::key("path")),
      ipc::async<"fs_preview", &lumivar::files::fs_preview>(ipc::key("path")),
      ipc::async<"fs_read", &lumivar::files::fs_read>(ipc::key("path"), ipc::key("maxBytes")),
      ipc::async<"fs_open_inside", &lumivar::files::fs_open_inside>(ipc::key("path")),
      ipc::async<"fs_open", &lumivar::files::fs_open>(ipc::key("path")),
      ipc::async<"fs_media_url", &lumivar::files::fs_media_url>(ipc::key("path")),
  };
};

}  // namespace runtime::command_groups
