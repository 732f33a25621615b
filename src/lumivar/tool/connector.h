// The outside agent programs (Claude Code, Codex, pi-coding-agent) as the agent
// code sees them. The Connector type itself, its program, display-name and
// package columns, resolve() and the Effort and ClaudeModel options live with
// the terminal tabs (lumivar/term/connector.h, re-exported here so there is one
// type); this header adds the install hint, the instruction file and the folders
// where each program keeps its own files.
//
// Threads: any. The folder functions only read the environment; nothing is
// created or tested on disk, and every call works the paths out anew.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/env.h"
#include "lumivar/term/connector.h"

namespace lumivar::tool {

// The three connectors in their fixed order: Claude, Codex, Pi.
inline constexpr Connector all_connectors[] = {
    {ConnectorKind::claude}, {ConnectorKind::codex}, {ConnectorKind::pi}};

// "npm install -g @anthropic-ai/claude-code", ... : how the user installs it.
std::string_view install_hint(Connector connector);
// "CLAUDE.md" for Claude Code, "AGENTS.md" for Codex and Pi.
std::string_view instruction_file(Connector connector);

// Codex's own folder: `CODEX_HOME` when set, whatever it holds (an empty value
// gives an empty path); else home/".codex" (".codex" without a home folder).
std::filesystem::path codex_home();
std::filesystem::path codex_home(const core::env::Env& env);

// Claude Code's credentials file and account file.
struct ClaudeDirs {
  std::filesystem::path credentials;
  std::filesystem::path account;
};

// With `CLAUDE_CONFIG_DIR` set and not empty: that folder's ".credentials.json"
// and ".claude.json"; else home/".claude"/".credentials.json" and
// home/".claude.json" (the account file lies in the home folder itself).
ClaudeDirs claude_dirs();
ClaudeDirs claude_dirs(const core::env::Env& env);

// pi-coding-agent's folder: `PI_CODING_AGENT_DIR` when set and not empty, else
// home/".pi"/"agent".
std::filesystem::path pi_dir();
std::filesystem::path pi_dir(const core::env::Env& env);

}  // namespace lumivar::tool
