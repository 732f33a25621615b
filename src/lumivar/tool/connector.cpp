#include "lumivar/tool/connector.h"

#include <optional>
#include <string>

#include "core/paths.h"

namespace lumivar::tool {

namespace {

// The home folder, or the empty path (which makes the joined paths relative).
std::filesystem::path home_or_empty(const core::env::Env& env) {
  return core::paths::home_dir(env).value_or(std::filesystem::path());
}

// A variable's value when it is set and not empty.
std::optional<std::string> non_empty(const core::env::Env& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view install_hint(Connector connector) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return "npm install -g @anthropic-ai/claude-code";
    case ConnectorKind::codex:
      return "npm install -g @openai/codex";
    case ConnectorKind::pi:
      return "npm install -g --ignore-scripts @earendil-works/pi-coding-agent";
  }
  return "npm install -g @anthropic-ai/claude-code";
}

std::string_view instruction_file(Connector connector) {
  return connector.kind == ConnectorKind::claude ? "CLAUDE.md" : "AGENTS.md";
}

std::filesystem::path codex_home() { return codex_home(core::env::system_env()); }

std::filesystem::path codex_home(const core::env::Env& env) {
  // Set but empty stays empty: Codex itself reads the variable that way.
  if (std::optional<std::string> value = env.get("CODEX_HOME")) return *value;
  return home_or_empty(env) / ".codex";
}

ClaudeDirs claude_dirs() { return claude_dirs(core::env::system_env()); }

ClaudeDirs claude_dirs(const core::env::Env& env) {
  if (std::optional<std::string> dir = non_empty(env, "CLAUDE_CONFIG_DIR")) {
    const std::filesystem::path folder(*dir);
    return {.credentials = folder / ".credentials.json", .account = folder / ".claude.json"};
  }
  const std::filesystem::path home = home_or_empty(env);
  return {.credentials = home / ".claude" / ".credentials.json", .account = home / ".claude.json"};
}

std::filesystem::path pi_dir() { return pi_dir(core::env::system_env()); }

std::filesystem::path pi_dir(const core::env::Env& env) {
  if (std::optional<std::string> dir = non_empty(env, "PI_CODING_AGENT_DIR")) return *dir;
  return home_or_empty(env) / ".pi" / "agent";
}

}  // namespace lumivar::tool
