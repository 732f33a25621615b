/*
 * Adds the private-chat flag to the line startup_command() builds.
 */
#include "lumivar/tool/agent_command.h"

#include "lumivar/tool/permissions.h"
#include "lumivar/tool/start_line.h"

namespace lumivar::tool {

Result<std::string> agent_command(Connector connector, ClaudeModel model, Effort effort,
                                  bool auto_mode, shell::Shell shell, bool is_private) {
  Result<std::string> line =
      startup_command(connector, model, effort, auto_mode, shell, Permissions(permissions));
  // A failed result holds no line to append to, so it is tested first and returned as it came.
  if (line.has_value() && is_private && connector.kind == ConnectorKind::pi) {
    *line += " --no-session";
  }
  return line;
}

}  // namespace lumivar::tool
