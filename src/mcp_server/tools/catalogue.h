// The catalogue of the MCP tools: for each of the 31 tools its name, the
// description AI clients read, its annotation hint and its input schema (the
// JSON Schema of the tool's parameter record, or an object schema without
// properties for a tool that takes none). The tool bodies live in the tool
// modules; the handler (mcp_server/tools/handler.h) pairs each body with its
// entry here by name.
//
// Built once, on first use, and shared: every accessor answers references into
// the same immutable table. Any thread; nothing blocks.
#pragma once
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace mcp_server::tools::catalogue {

// The one annotation a tool carries, if any.
enum class Hint {
  none,         // no "annotations" member
  read_only,    // {"readOnlyHint": true}
  destructive,  // {"destructiveHint": true}
};

struct ToolInfo {
  std::string_view name;
  std::string_view description;
  Hint hint = Hint::none;
  // The input schema, shared by every tool of the same parameter record.
  const nlohmann::json* input_schema = nullptr;
  // The tool as "tools/list" shows it: {"annotations"?, "description",
  // "inputSchema", "name"}; no title, output schema or icons.
  nlohmann::json listed;
};

// Every tool, in registration order (core, meetings, live, modes, recording,
// calendar).
const std::vector<ToolInfo>& all();

// The tool named `name` (byte for byte), or null.
const ToolInfo* find(std::string_view name);

}  // namespace mcp_server::tools::catalogue
