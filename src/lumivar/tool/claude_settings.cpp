#include "lumivar/tool/claude_settings.h"

#include <vector>

#include "core/json.h"

namespace lumivar::tool {

namespace {

// The product's own folder may not be edited, and the parts of the work folder
// that hold the instructions, hooks, settings and profiles may not be read.
// "~" is Claude Code's home-relative form, written as it is.
constexpr std::string_view folder_rules[] = {
    "Edit(~/.brisvale/**)",
    "Read(~/.brisvale/lumivar/prompts/**)",
    "Read(~/.brisvale/lumivar/hooks/**)",
    "Read(~/.brisvale/lumivar/AGENTS.md)",
    "Read(~/.brisvale/lumivar/CLAUDE.md)",
    "Read(~/.brisvale/lumivar/*.json)",
    "Read(~/.brisvale/lumivar/profiles/**)",
    "Read(~/.brisvale/lumivar/pi-token-budget/**)",
};

// Delete and uninstall commands refused for each shell tool, as Tool(pattern).
constexpr std::string_view command_patterns[] = {
    "rm *",
    "rmdir *",
    "del *",
    "erase *",
    "rd *",
    "ri *",
    "Remove-Item *",
    "unlink *",
    "shred *",
    "msiexec *",
    "*uninstall*",
    "*Uninstall*",
    "*Remove-AppxPackage*",
    "winget remove *",
    "winget uninstall *",
    "choco uninstall *",
};

// Tools Claude Code asks about in the default mode, after the shell tools.
constexpr std::string_view asked_tools[] = {"Edit", "Write", "NotebookEdit", "WebFetch"};

void write_hook(core::json::Writer& out, std::string_view command, std::string_view matcher) {
  out.begin_object();
  out.key("hooks");
  out.begin_array();
  out.begin_object();
  out.key("command");
  out.string(command);
  out.key("type");
  out.string("command");
  out.end_object();
  out.end_array();
  out.key("matcher");
  out.string(matcher);
  out.end_object();
}

}  // namespace

std::string settings_text(const ClaudeSettings& settings) {
  std::vector<std::string_view> shell_tools{"Bash"};
  if (settings.has_powershell) shell_tools.emplace_back("PowerShell");

  // Keys are written in ascending order at every level.
  core::json::Writer out;
  out.begin_object();
  out.key("hooks");
  out.begin_object();
  out.key("PreToolUse");
  out.begin_array();
  // The shell matcher names both tools whichever exist: a matcher for a
  // missing tool matches nothing.
  write_hook(out, settings.block_delete_command, "Bash|PowerShell");
  write_hook(out, settings.connector_guard_command, "mcp__.*");
  out.end_array();
  out.end_object();

  out.key("permissions");
  out.begin_object();
  if (!settings.auto_mode) {
    out.key("ask");
    out.begin_array();
    for (const std::string_view tool : shell_tools) out.string(tool);
    for (const std::string_view tool : asked_tools) out.string(tool);
    out.end_array();
  }
  out.key("deny");
  out.begin_array();
  for (const std::string_view rule : folder_rules) out.string(rule);
  for (const std::string_view tool : shell_tools) {
    for (const std::string_view pattern : command_patterns) {
      std::string rule(tool);
      rule += '(';
      rule += pattern;
      rule += ')';
      out.string(rule);
    }
  }
  out.end_array();
  out.end_object();
  out.end_object();
  return out.take();
}

}  // namespace lumivar::tool
