// Where the outside agents keep their saved chats for the current user, how
// chat folders are compared, and Lumivar's own work folder, whose chats (the
// agents run there for the application's own work) are never offered.
//
// Threads: any. for_user() may block while the terminal start-up clean-up of
// the work folder runs (lumivar/term/work_dir.h): blocking pool or background
// threads only. The other functions are pure.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"

namespace lumivar::sessions {

struct Stores {
  std::filesystem::path claude_projects;  // Claude Code's projects folder
  std::filesystem::path codex_home;       // Codex's home folder
  std::filesystem::path pi_sessions;      // pi-coding-agent's sessions folder
  // Lumivar's work folder; absent when it cannot be established (then nothing
  // is excluded).
  std::optional<std::filesystem::path> work_dir;

  // Built afresh for each operation: the environment may have changed.
  static Stores for_user();
  // The store folders from `env` (its home folder, CLAUDE_CONFIG_DIR,
  // CODEX_HOME, PI_CODING_AGENT_SESSION_DIR) with the given work folder.
  static Stores for_env(const core::env::Env& env, std::optional<std::filesystem::path> work_dir);

  // Whether `folder` is the work folder or lies inside it, by folder keys.
  bool excludes(std::string_view folder) const;
};

// The comparison key of a folder text: trimmed of white space, backslashes made
// "/", a leading "//?/UNC/" made "//" (else a leading "//?/" removed), trailing
// "/" removed. No case folding and no resolution of ".", ".." or links.
std::string folder_key(std::string_view folder);
// Whether the two folder keys are equal byte for byte.
bool same_folder(std::string_view a, std::string_view b);

}  // namespace lumivar::sessions
