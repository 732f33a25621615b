// The routing headers the stdio bridge adds to a post, read from the message it
// carries: "Mcp-Method" (the method), "Mcp-Name" (the tool, prompt, resource or
// task the method names) and "MCP-Protocol-Version" (from the message's
// "params"."_meta"). A message that is not an object with a text "method"
// (a response, a batch, invalid JSON read as null) gets none. Pure: any thread.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mcp_server::stdio {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

HeaderList standard_headers(const nlohmann::json& message);

// A target name as "Mcp-Name" carries it: unchanged when it is printable ASCII
// without a space at either end and not itself in the wrapped form, else
// "=?base64?" + the Base64 of its UTF-8 bytes + "?=".
std::string encode_name(std::string_view name);

}  // namespace mcp_server::stdio
