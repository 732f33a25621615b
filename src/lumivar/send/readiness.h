// Making sure an agent program runs in a tab and takes input before a context
// message is typed into it: find it below the tab's shell in the process table,
// or type its start command into a shell that runs nothing, then wait until it
// is ready for input (bracketed paste on and a short quiet spell); and, after a
// message was typed, whether the tab reacted with any output.
//
// Threads: any; both calls poll and sleep for seconds: blocking pool only.
// Locks are held only for one look each (the process table's for one refresh
// and search, the tab's paste and last-output locks for one read), never while
// sleeping. The waits take their limits from ReadyTiming so tests can shorten
// them; the application uses the defaults.
#pragma once
#include <chrono>
#include <string_view>

#include "core/result.h"
#include "lumivar/term/agent_tree.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/session.h"

namespace lumivar {

class LumivarState;

inline constexpr std::string_view ended_text = "this terminal has ended";
inline constexpr std::string_view other_program_text = "Another program is running in this tab.";
inline constexpr std::string_view agent_gone_text = "The agent in this terminal has ended.";

// The limits of agent_in(). Each limit is reached when the time since its mark
// is at least the limit.
struct ReadyTiming {
  // A tab with a recorded launch is left to start its program this long after
  // its creation; the program may take this long to appear once started.
  std::chrono::milliseconds start_limit{30'000};
  // ... but only this long while no child process is seen at all.
  std::chrono::milliseconds no_child_limit{8'000};
  // A program this long past its start has settled: the input wait is short
  // (late_input_limit) or, with bracketed paste on, skipped.
  std::chrono::milliseconds settled{5'000};
  std::chrono::milliseconds input_limit{20'000};
  std::chrono::milliseconds late_input_limit{3'000};
  // Ready once bracketed paste is on and no output came for this long.
  std::chrono::milliseconds quiet{400};
  std::chrono::milliseconds start_poll{500};
  std::chrono::milliseconds input_poll{100};
};

// The agent program running in `tab` once it takes input; its kind is the
// program actually found, which need not be `connector`. When none runs and the
// tab is not young (no recorded launch, or one older than start_limit), types
// " " + `command` + "\r" into the shell, unless the shell has a child process.
// Errors: "this terminal has ended" (no process), "Another program is running
// in this tab.", "{} didn't start; see its tab.", "{} is still starting. Send
// again in a moment." ({} the display name of `connector`), "The agent in this
// terminal has ended.", the tab's write error, the process table's listing
// error. A start command typed stays typed.
Result<tool::AgentProcess> agent_in(LumivarState& state, term::Session& tab,
                                    tool::Connector connector, std::string_view command,
                                    bool launched, const ReadyTiming& timing = {});

// Whether the tab produced output after `moment`, polled every `poll` until
// `limit` has passed since `moment`.
bool agent_reacted(const term::Session& tab, std::chrono::steady_clock::time_point moment,
                   std::chrono::steady_clock::duration limit,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace lumivar
