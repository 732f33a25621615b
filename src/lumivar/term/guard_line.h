// The line a user is typing into a tab, followed key by key so that the input
// guard can look at it when Enter comes, and the run of one write's characters
// through it: the bytes to send, with every refused Enter (and whatever this
// write typed since the last commit point) replaced by keys that drop the line.
//
// Threads: a LineGuard belongs to one tab and is used under the tab table's
// `guards` lock (LumivarState::with_guard); the functions are otherwise pure,
// except for the caller's agent probe.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/term/guard.h"

namespace lumivar::guard {

struct LineGuard {
  enum class Escape { none, after_esc, in_sequence };
  // The printable characters typed since the last Enter, as edited by backspace.
  std::string line;
  Escape escape = Escape::none;
  // The parameter text of the escape sequence in progress.
  std::string parameters;
  // A bracketed paste is in progress (ESC "[200~" seen, ESC "[201~" not yet).
  bool paste = false;
};

// What one write becomes.
struct Guarded {
  std::string output;
  // The first refusal of the write, if any.
  std::optional<Refusal> refusal;
};

// Runs every character of `data` through the tab's line guard. `agent_runs`
// is asked at most once, at the first Enter whose line `check` refuses:
// whether an agent program runs in the tab now. A refused line is dropped with
// Ctrl-U where an agent reads it, and with Ctrl-E Ctrl-U where a shell does
// (also in a tab started for an agent whose program has gone: the tab's shell
// is in front then, and ESC would leave the line for the next Enter to run).
Guarded run(LineGuard& guard, std::string_view data, const std::function<bool()>& agent_runs);

}  // namespace lumivar::guard
