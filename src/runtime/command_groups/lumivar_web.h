// In-app browser commands: opening, navigating, closing and listing tabs, the
// front tab, opening a tab's page in the system browser, and the page area and
// visibility that place the browser's window; one row per command (see
// ipc/command.h for the row vocabulary). Compiled in its own file,
// command_groups/lumivar_web.cpp; runtime/command_table routes among the groups,
// and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "lumivar/web/commands.h"

namespace runtime::command_groups {

struct LumivarWebCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"web_open", &lumivar::web::web_open>(ipc::injected, ipc::key("url")),
      ipc::sync<"web_go", &lumivar::web::web_go>(ipc::injected, ipc::key("id"), ipc::key("input")),
      ipc::sync<"web_close", &lumivar::web::web_close>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_back", &lumivar::web::web_back>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_forward", &lumivar::web::web_forward>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_reload", &lumivar::web::web_reload>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_tabs", &lumivar::web::web_tabs>(),
      ipc::sync<"web_active", &lumivar::web::web_active>(),
      ipc::sync<"web_activate", &lumivar::web::web_activate>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_open_outside", &lumivar::web::web_open_outside>(ipc::injected, ipc::key("id")),
      ipc::sync<"web_layout", &lumivar::web::web_layout>(
          ipc::injected, ipc::key("x"), ipc::key("y"), ipc::key("width"), ipc::key("height")),
      ipc::sync<"web_set_visible", &lumivar::web::web_set_visible>(ipc::injected,
                                                                   ipc::key("visible")),
  };
};

}  // namespace runtime::command_groups
