// Claude Code's safety settings file: which tools ask first, which edits,
// reads and shell commands are refused outright, and the hook commands run
// before shell and MCP tool calls. The text is compact JSON with every
// object's keys in ascending order, so an unchanged setting gives the same
// bytes and the file is left alone.
//
// Threads: any; pure computation.
#pragma once
#include <string>
#include <string_view>

namespace lumivar::tool {

// The settings file of each permission mode, in the agent work folder.
inline constexpr std::string_view safety_settings_name = "claude-safety-settings.json";
inline constexpr std::string_view protect_settings_name = "claude-protect-settings.json";

struct ClaudeSettings {
  // Auto mode: Claude Code asks before nothing (no `ask` list).
  bool auto_mode = false;
  // Claude Code has a PowerShell tool besides Bash: both get the same rules.
  bool has_powershell = false;
  // hook_command() of the two scripts (lumivar/tool/hooks.h).
  std::string block_delete_command;
  std::string connector_guard_command;
};

// The settings object as one line of JSON, nothing after the closing brace.
std::string settings_text(const ClaudeSettings& settings);

}  // namespace lumivar::tool
