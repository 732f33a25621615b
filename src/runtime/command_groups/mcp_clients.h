// MCP commands of the settings screen: the server's status and its on/off switch,
// the outside AI clients (list, add, change the scopes of, revoke) and the Claude
// Desktop setup; and the two commands of the notice window's page; one row per
// command (see ipc/command.h for the
// row vocabulary). Compiled in its own file, command_groups/mcp_clients.cpp;
// runtime/command_table routes among the groups, and a command name belongs to
// one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "mcp_server/claude_desktop.h"
#include "mcp_server/client_commands.h"
#include "mcp_server/notice/commands.h"
#include "mcp_server/server.h"

namespace runtime::command_groups {
namespace mcc = ::mcp_server::client_commands;
namespace mcs = ::mcp_server::server;
namespace mcd = ::mcp_server::claude_desktop;
namespace mcn = ::mcp_server::notice;

struct McpClientCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"mcp_get_status", &mcs::mcp_get_status>(),
      ipc::async<"mcp_set_enabled", &mcs::mcp_set_enabled>(ipc::key("enabled")),
      ipc::async<"mcp_list_clients", &mcc::mcp_list_clients>(),
      ipc::async<"mcp_create_client", &mcc::mcp_create_client>(
          ipc::key("name"), ipc::key("clientProfile"), ipc::key("scopes"),
          ipc::key("expiresInDays")),
      ipc::async<"mcp_update_client", &mcc::mcp_update_client>(ipc::key("id"), ipc::key("scopes")),
      ipc::async<"mcp_revoke_client", &mcc::mcp_revoke_client>(ipc::key("id")),
      ipc::async<"mcp_add_to_claude_desktop", &mcd::mcp_add_to_claude_desktop>(ipc::key("token")),
      ipc::sync<"mcp_notices", &mcn::mcp_notices>(ipc::injected),
      ipc::sync<"mcp_notice_dismiss", &mcn::mcp_notice_dismiss>(ipc::injected, ipc::injected,
                                                                ipc::key("id")),
  };
};

}  // namespace runtime::command_groups
