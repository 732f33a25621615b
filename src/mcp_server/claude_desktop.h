// Sets Claude Desktop up to reach this application: the command
// mcp_add_to_claude_desktop writes one server entry, "mcpServers" / "brisvale",
// into Claude Desktop's "claude_desktop_config.json", so that Claude Desktop starts
// this program with "--mcp-stdio" and the given client token in its environment.
// Every other key of the file is kept; the whole "brisvale" entry is replaced.
//
// On Linux Claude Desktop's folder is "Claude" in the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config). The file is replaced atomically: the new
// text goes to "claude_desktop_config.json.brisvale-tmp" in the same folder (mode
// 0600, as it holds the token), is flushed and renamed over the file; a temporary
// file that could not be renamed is removed. One setup runs at a time.
//
// Threads: with_brisvale() is pure; config_dirs() and write_config() do blocking
// file work (a worker, never the main loop); the command is an async body that
// runs the file work as one job on the blocking pool. Errors are the user-visible
// texts below, returned to the interface unchanged; nothing is logged.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/result.h"

namespace mcp_server::claude_desktop {

inline constexpr std::string_view config_file_name = "claude_desktop_config.json";
inline constexpr std::string_view temporary_file_name = "claude_desktop_config.json.brisvale-tmp";
// Tokens made for outside clients begin with this.
inline constexpr std::string_view token_prefix = "bmcp_";

inline constexpr std::string_view not_a_token_text = "That is not a Brisvale token.";
inline constexpr std::string_view no_program_text = "Brisvale could not find its own program file.";
inline constexpr std::string_view not_installed_text =
    "Claude Desktop was not found on this computer. Install it, open it once, then try again.";
inline constexpr std::string_view read_failed_prefix = "Could not read Claude Desktop's config: ";
inline constexpr std::string_view write_failed_prefix = "Could not write Claude Desktop's config: ";
inline constexpr std::string_view not_json_text =
    "Claude Desktop's config file is not valid JSON; fix or delete it, then try again.";
inline constexpr std::string_view not_object_text =
    "Claude Desktop's config file is not a JSON object.";
inline constexpr std::string_view servers_not_object_text =
    "\"mcpServers\" in Claude Desktop's config is not an object.";

// The Claude Desktop folders that exist (following symbolic links): the config
// folder of `env` joined with "Claude", or none.
std::vector<std::filesystem::path> config_dirs(const core::env::Env& env);

// The configuration text `current` (empty or white space only: an empty object)
// with "mcpServers" / "brisvale" set to {"command": command, "args":
// ["--mcp-stdio"], "env": {"BRISVALE_MCP_TOKEN": token}}, written with two
// spaces of indentation, keys in ascending byte order, non-ASCII characters as
// they are and no final line feed. Errors: not_json_text, not_object_text,
// servers_not_object_text.
Result<std::string> with_brisvale(std::string_view current, std::string_view command,
                                  std::string_view token);

// The file work: for each folder in order, reads its configuration (a missing
// file counts as empty), adds the entry and replaces the file. Answers the number
// of folders handled; the first failure ends it (folders handled before keep
// their new file). Errors: not_installed_text for no folder, read_failed_prefix
// or write_failed_prefix followed by the system's reason, with_brisvale()'s.
Result<std::uint64_t> write_config(const std::vector<std::filesystem::path>& folders,
                                   std::string_view command, std::string_view token);

// The checks in order: the token's prefix (not_a_token_text), the launcher
// warning of a program that runs from a place that goes away
// (mcp_server/server.h), the program's own path (no_program_text); then
// write_config() on the folders of `env`, as one blocking-pool job. A job that did
// not finish answers the pool's own text. `env` must outlive the call.
boost::asio::awaitable<Result<std::uint64_t>> add_to_claude_desktop(std::string token,
                                                                    const core::env::Env& env);

// The IPC command: add_to_claude_desktop() with the process's environment.
boost::asio::awaitable<Result<std::uint64_t>> mcp_add_to_claude_desktop(std::string token);

}  // namespace mcp_server::claude_desktop
