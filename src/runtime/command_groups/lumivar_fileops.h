// File browser commands that change files: create, rename, delete, copy and
// move, the file and text clipboards, search and the folder watch; one row per
// command (see ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/lumivar_fileops.cpp; runtime/command_table routes among the
// groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/fileops/commands.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {
namespace fo = lumivar::fileops;

struct LumivarFileopsCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"fs_create", &fo::fs_create>(ipc::key("dir"), ipc::key("folder")),
      ipc::async<"fs_rename", &fo::fs_rename>(ipc::key("path"), ipc::key("name")),
      ipc::async<"fs_delete", &fo::fs_delete>(ipc::key("paths"), ipc::key("permanent")),
      ipc::async<"fs_transfer", &fo::fs_transfer>(ipc::key("paths"), ipc::key("dest"),
                                                  ipc::key("copy")),
      ipc::sync<"release_home_after_copy", &fo::release_home_after_copy>(ipc::injected,
                                                                         ipc::injected),
      ipc::async<"fs_clipboard_set", &fo::fs_clipboard_set>(ipc::key("paths"), ipc::key("cut")),
      ipc::async<"fs_clipboard_get", &fo::fs_clipboard_get>(),
      ipc::async<"fs_paste", &fo::fs_paste>(ipc::key("dest")),
      ipc::async<"fs_clipboard_set_text", &fo::fs_clipboard_set_text>(ipc::key("text")),
      ipc::async<"fs_clipboard_text", &fo::fs_clipboard_text>(),
      ipc::async<"fs_search", &fo::fs_search>(ipc::key("path"), ipc::key("query"),
                                              ipc::key("onResult")),
      ipc::sync<"fs_search_cancel", &fo::fs_search_cancel>(),
      ipc::async<"fs_watch", &fo::fs_watch>(ipc::injected, ipc::key("path")),
  };
};

}  // namespace runtime::command_groups
