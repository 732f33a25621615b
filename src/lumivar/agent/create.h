// Opening a terminal tab for the interface (lumivar_term_create): a plain shell
// tab, or a tab that starts an agent program (Claude Code, Codex,
// pi-coding-agent) in the tab's shell with the meeting-assistant instructions,
// the mode's prompt and documents and the program's safety settings, continuing
// the chat attached to the mode folder when there is one. The tab's session and
// what it continues are recorded in the shared state (the meeting copy, then
// the launch, then the tab), and the answer is the tab's description with an
// optional notice for the user.
//
// Problems that do not stop the tab are notices: a program that cannot start
// leaves a shell tab with the reason. Only a folder that cannot be used, an
// instruction file that cannot be written and a session that cannot start are
// errors, and an error leaves no tab.
//
// Threads: the command runs on the async runtime; every blocking step (folder,
// documents, attached chat, the start) runs on the blocking pool and is awaited.
// Creations may run side by side: they share only the state's tables, each
// locked briefly and never across an await. The start may wait up to about 5 s
// for the login shell's PATH while its cache is empty, and up to the compaction
// wait for a Claude Code copy being compacted.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/create.h"
#include "lumivar/term/shell.h"

namespace lumivar {
class LumivarState;
}  // namespace lumivar

namespace lumivar::agent {

// IPC lumivar_term_create. Errors: files::resolve()'s texts, "'{}' is not a
// folder" (cwd as given), term::work_dir()'s and write_system_prompt()'s texts,
// term::spawn()'s texts, "start task failed: {}".
boost::asio::awaitable<Result<Created>> lumivar_term_create(
    std::shared_ptr<LumivarState> state, std::optional<shell::Shell> shell,
    std::optional<tool::Connector> connector, std::optional<std::string> cwd,
    std::optional<Launch> launch, std::optional<std::string> origin, std::uint16_t rows,
    std::uint16_t cols);

// Test seam: how long a new tab waits for a compaction of the chat it would
// continue (the product's compaction_wait until set).
void set_compaction_wait_for_test(std::chrono::milliseconds wait);

}  // namespace lumivar::agent
