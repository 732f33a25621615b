// The outside agent programs a tab can be created for (Claude Code, Codex,
// pi-coding-agent): their fixed table, finding one on the tabs' PATH, and
// telling a running process of one by its name and arguments. Their start
// lines, help texts, sign-in state and safety settings are in lumivar/tool.
//
// Threads: any. resolve() reads the disk and may wait for the login shell's
// PATH (lumivar/term/env_path.h): blocking pool only.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace lumivar::tool {

enum class ConnectorKind { claude, codex, pi };

constexpr auto json_enum(core::json::Tag<ConnectorKind>) {
  return core::json::enum_names<ConnectorKind>({{ConnectorKind::claude, "claude"},
                                                {ConnectorKind::codex, "codex"},
                                                {ConnectorKind::pi, "pi"}});
}

// JSON {"kind": "claude" | "codex" | "pi"}; also read from an array whose first
// element is the kind.
struct Connector {
  ConnectorKind kind = ConnectorKind::claude;
  friend bool operator==(const Connector&, const Connector&) = default;
};

constexpr auto json_record(core::json::Tag<Connector>) {
  using core::json::field;
  return core::json::record<Connector>("Connector", {.accept_array = true},
                                       field<&Connector::kind>("kind"));
}

// "claude", "codex" or "pi": the file name looked up on the PATH.
std::string_view program_name(Connector connector);
// "Claude Code", "Codex" or "Pi".
std::string_view display_name(Connector connector);
// "@anthropic-ai/claude-code", "@openai/codex" or "pi-coding-agent": the text
// an installed program's script path holds.
std::string_view package_text(Connector connector);

// Whether a running process (its name and command-line arguments, as UTF-8) is
// this agent program: an argument holds the package text once backslashes are
// slashes and the text is lower case (a node process running the package's
// script), or the file stem of the name or of the first argument is the program
// name, ASCII case ignored.
bool is(Connector connector, std::string_view name, std::span<const std::string> arguments);

// The program's full path on the tabs' PATH, or "{} isn't installed." with the
// display name.
Result<std::string> resolve(Connector connector);

// Test seam: resolve() over this PATH value instead of the tabs' PATH; empty
// text: the tabs' PATH again.
void set_search_path_for_test(std::string path_value);

}  // namespace lumivar::tool

namespace lumivar::tool {

// The reasoning effort chosen for an agent tab.
enum class Effort { low, medium, high };

constexpr auto json_enum(core::json::Tag<Effort>) {
  return core::json::enum_names<Effort>(
      {{Effort::low, "low"}, {Effort::medium, "medium"}, {Effort::high, "high"}});
}

// The Claude model chosen for a Claude Code tab.
enum class ClaudeModel { haiku, sonnet, opus };

constexpr auto json_enum(core::json::Tag<ClaudeModel>) {
  return core::json::enum_names<ClaudeModel>({{ClaudeModel::haiku, "haiku"},
                                              {ClaudeModel::sonnet, "sonnet"},
                                              {ClaudeModel::opus, "opus"}});
}

}  // namespace lumivar::tool
