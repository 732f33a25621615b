#include "mcp_server/modes/file_folder_tools.h"

#include <string>

#include "core/utf8.h"
#include "mcp_server/modes/common.h"

namespace mcp_server::modes {

tools::ToolResult store_refused(const auth::AuthedClient& client, std::string_view tool,
                                std::chrono::steady_clock::time_point start,
                                std::string_view text) {
  // How much of a refusal reaches the client, in characters.
  constexpr std::size_t refusal_chars = 200;
  tools::record(client, tool, "refused", start);
  const std::string valid = core::utf8::to_valid(text);
  return fail("refused", core::utf8::first_chars(valid, refusal_chars));
}

std::vector<tools::ToolEntry> file_folder_tool_entries() {
  return {
      {"attach_file_to_mode", tools::body<PathArgs>(&attach_file_to_mode)},
      {"remove_file_from_mode", tools::body<FileIdArgs>(&remove_file_from_mode)},
      {"connect_folder_to_mode", tools::body<PathArgs>(&connect_folder_to_mode)},
      {"disconnect_folder_from_mode", tools::body<FolderIdArgs>(&disconnect_folder_from_mode)},
  };
}

}  // namespace mcp_server::modes
