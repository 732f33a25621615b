// The terminal tabs' commands: creating, listing, attaching to, typing into,
// resizing, reading, detaching from and closing tabs, which agent runs in each
// tab, the shells offered and the folder a mode's tabs start in;
// one row per command (see ipc/command.h for the row vocabulary). Compiled in
// its own file, command_groups/lumivar_term.cpp; runtime/command_table routes
// among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/agent/create.h"
#include "lumivar/agent/mode_folder.h"
#include "lumivar/term/commands.h"
#include "lumivar/term/create.h"
#include "lumivar/term/shell.h"
#include "lumivar/term/state.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {

struct LumivarTermCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_term_create", &lumivar::agent::lumivar_term_create>(
          ipc::injected, ipc::key("shell"), ipc::key("connector"), ipc::key("cwd"),
          ipc::key("launch"), ipc::key("origin"), ipc::key("rows"), ipc::key("cols")),
      ipc::async<"lumivar_term_attach", &lumivar::lumivar_term_attach>(
          ipc::injected, ipc::key("id"), ipc::key("rows"), ipc::key("cols"), ipc::key("onOutput")),
      ipc::sync<"lumivar_term_write", &lumivar::lumivar_term_write>(
          ipc::injected, ipc::injected, ipc::key("id"), ipc::key("data")),
      ipc::sync<"lumivar_term_resize", &lumivar::lumivar_term_resize>(
          ipc::injected, ipc::key("id"), ipc::key("rows"), ipc::key("cols")),
      ipc::sync<"lumivar_term_tail", &lumivar::lumivar_term_tail>(ipc::injected, ipc::key("id")),
      ipc::sync<"lumivar_term_list", &lumivar::lumivar_term_list>(ipc::injected),
      ipc::sync<"lumivar_term_close", &lumivar::lumivar_term_close>(ipc::injected, ipc::injected,
                                                                    ipc::key("id")),
      ipc::sync<"lumivar_term_detach", &lumivar::lumivar_term_detach>(ipc::injected, ipc::key("id"),
                                                                      ipc::key("view")),
      ipc::sync<"lumivar_term_detach_all", &lumivar::lumivar_term_detach_all>(ipc::injected),
      ipc::sync<"lumivar_term_shutdown", &lumivar::lumivar_term_shutdown>(ipc::injected),
      ipc::async<"lumivar_term_running", &lumivar::lumivar_term_running>(ipc::injected),
      ipc::async<"lumivar_shells", &lumivar::shell::lumivar_shells>(),
      ipc::async<"lumivar_mode_folder", &lumivar::agent::lumivar_mode_folder>(ipc::key("modeId")),
  };
};

}  // namespace runtime::command_groups
