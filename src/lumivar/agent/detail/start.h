// The blocking start of a new tab: the Codex chats known before it starts, the
// agent program's start or resume line, its instruction file and prompt flags,
// then the pseudo-terminal session. Runs on the blocking pool.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/result.h"
#include "lumivar/term/create.h"
#include "lumivar/term/session.h"
#include "lumivar/term/shell.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/start_line.h"

namespace lumivar::agent::detail {

struct StartPlan {
  std::optional<shell::Shell> shell;       // none: the platform's default shell
  std::optional<tool::Connector> program;  // none: a plain shell tab
  // Given for a tab that continues a chat: the resume line replaces the start line.
  std::optional<tool::Start> resume;
  // Given when Codex chooses the copy's id: the folder whose chats are listed.
  std::optional<std::string> codex_folder;
  Launch launch;
  std::string mode_key;
  std::optional<std::string> documents;
  std::optional<std::string> folder;  // none: the home folder
  bool is_private = false;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

struct Started {
  std::shared_ptr<term::Session> session;
  // The command line the tab's shell was told to run; none for a shell tab.
  std::optional<std::string> command;
  // The line's error when the agent program's line could not be built.
  std::optional<std::string> notice;
  // The folder's Codex chat ids before the tab started (with codex_folder).
  std::set<std::string> known_codex_ids;
};

// Errors: those of term::work_dir(), context::write_system_prompt() and
// term::spawn(). A line that cannot be built is no error: the tab runs only its
// shell and the line's error is the notice.
Result<Started> start_tab(const StartPlan& plan);

}  // namespace lumivar::agent::detail
