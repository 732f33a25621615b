// Where the MCP server's private socket lives: "mcp.sock" in the folder "mcp" of
// the folder "io.brisvale.brisvale" in the user's data folder ($XDG_DATA_HOME,
// else ~/.local/share). Computed from the environment alone, so the stdio bridge,
// which has no application, finds the same path as the server.
//
// Pure functions of the environment they are given; they create nothing.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace mcp_server::pipe {

inline constexpr std::string_view socket_file_name = "mcp.sock";
// The error when the environment names no data folder (no home folder either).
inline constexpr std::string_view no_data_folder_text = "no data folder";

// The socket folder.
Result<std::filesystem::path> dir(const core::env::Env& env);

// The socket path as text.
Result<std::string> name(const core::env::Env& env);

}  // namespace mcp_server::pipe
