#include "lumivar/tool/login.h"

#include <fmt/format.h>

#include <optional>

#include "lumivar/tool/permissions.h"
#include "lumivar/tool/start_line.h"

namespace lumivar::tool {

namespace {

// The arguments after the program's path, or none when the program has no such
// sign-in.
std::optional<std::string_view> login_arguments(Connector connector, LoginMethod method) {
  if (connector.kind == ConnectorKind::claude) {
    switch (method) {
      case LoginMethod::account:
        return " auth login --claudeai";
      case LoginMethod::console:
        return " auth login --console";
      case LoginMethod::sso:
        return " auth login --sso";
      case LoginMethod::device_code:
        return std::nullopt;
    }
  }
  switch (method) {
    case LoginMethod::account:
      return " login";
    case LoginMethod::device_code:
      return " login --device-auth";
    case LoginMethod::console:
    case LoginMethod::sso:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view display_name(LoginMethod method) {
  switch (method) {
    case LoginMethod::account:
      return "Account";
    case LoginMethod::console:
      return "Console";
    case LoginMethod::sso:
      return "Sso";
    case LoginMethod::device_code:
      return "DeviceCode";
  }
  return "Account";
}

Result<std::string> login_command(Connector connector, LoginMethod method, shell::Shell shell) {
  if (connector.kind == ConnectorKind::pi) {
    return startup_command(connector, ClaudeModel::sonnet, Effort::medium, false, shell,
                           Permissions(permissions));
  }
  const std::optional<std::string_view> arguments = login_arguments(connector, method);
  if (!arguments) {
    return error(
        fmt::format("{} has no {} sign-in.", display_name(connector), display_name(method)));
  }
  BV_ASSIGN_OR_RETURN(const std::string program, resolve(connector));
  return shell::quote(shell, program) + std::string(*arguments);
}

}  // namespace lumivar::tool
