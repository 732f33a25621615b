// The two hook scripts that Claude Code runs before a tool call, with the
// call's JSON on standard input, and the command that runs one.
//
// Threads: any; the scripts are fixed texts.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace lumivar::tool {

// The hooks' folder below the agent work folder and the scripts' file names.
inline constexpr std::string_view hooks_folder_name = "hooks";
inline constexpr std::string_view block_delete_name = "block-delete.sh";
inline constexpr std::string_view connector_guard_name = "connector-guard.sh";

// Run before every shell tool call: exits 2, with a notice on standard error,
// for commands that delete files or folders, uninstall programs or touch the
// product's own folder; exits 0 without output for any other command.
std::string_view block_delete_script();

// Run before every MCP tool call: lets actions named only with read words
// through (in the auto mode by printing an allow decision) and prints an ask
// decision for any action that can change something or whose name says
// nothing known.
std::string_view connector_guard_script();

// "/bin/sh '<script>'", the path quoted for a POSIX shell whatever shell the
// tab runs: Claude Code runs hook commands through its own shell.
std::string hook_command(const std::filesystem::path& script);

}  // namespace lumivar::tool
