// The meeting end of an agent tab (lumivar_term_end). A tab that was started
// without an agent program and runs none keeps running with its origin
// cleared. Otherwise a meeting-end thread gives the user the grace period to
// keep the tab by typing in it, then waits until the agent has gone quiet, asks
// the agent program to exit, closes the tab, announces "lumivar:term-ended" and
// hands the tab's meeting copy to the compaction (lumivar/ending/compact.h).
//
// A tab's meeting end: requested (its id enters the state's `ending` set) ->
// grace wait -> quiet wait (only when the grace wait ended with close) -> its
// id leaves `ending` -> kept, or quit and closed. While the id is in `ending`,
// further requests answer "closing" and start nothing; a kept tab can be ended
// again later.
//
// Threads: end() blocks briefly (a process-table refresh) and runs on the
// blocking pool; each ending tab has one unnamed meeting-end thread, which is
// never joined. The threads take the state's locks one at a time.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace lumivar {
class LumivarState;
}  // namespace lumivar

namespace lumivar::term {
class Session;
}  // namespace lumivar::term

namespace lumivar::ending {

inline constexpr std::string_view end_failed_text = "end failed: ";

// The answer of lumivar_term_end: "closing" (the tab's meeting-end thread runs,
// started now or earlier) or "kept" (the tab stays, its origin cleared).
enum class Ending { closing, kept };

constexpr auto json_enum(core::json::Tag<Ending>) {
  return core::json::enum_names<Ending>({{Ending::closing, "closing"}, {Ending::kept, "kept"}});
}

// How the meeting end waits (the defaults are the product's; tests shorten
// them through set_timing_for_test).
struct Timing {
  std::chrono::milliseconds poll{500};           // the tab waits and the agent's exit
  std::chrono::milliseconds quiet{3000};         // no output for this long: the agent is done
  std::chrono::milliseconds quiet_cap{120'000};  // after the grace period, close anyway
  std::chrono::milliseconds enter_pause{300};    // between the exit command and Enter
  std::chrono::milliseconds exit_limit{8000};    // how long the agent may take to exit
};

// The timing now in force; a test seam replaces it (for threads started later).
Timing timing();
void set_timing_for_test(const Timing& timing);

// How a wait ended.
enum class Waited { tab_gone, keep, close };

using Instant = std::chrono::steady_clock::time_point;

// The grace wait: at once and then every poll, gone -> tab_gone; exited ->
// close; typed into since `start` -> keep; grace passed -> close.
Waited wait_grace(const LumivarState& state, const std::string& id, Instant start,
                  std::chrono::milliseconds grace, const Timing& timing);
// The quiet wait: as the grace wait, but closing once the tab has been silent
// for `timing.quiet` or when the grace period plus `timing.quiet_cap` has passed.
Waited wait_quiet(const LumivarState& state, const std::string& id, Instant start,
                  std::chrono::milliseconds grace, const Timing& timing);

// Asks the agent program running in the tab to exit (Ctrl-U, "/exit" for
// Claude Code or "/quit" for Codex and Pi, then Enter) and waits until no agent
// runs in the tab's process tree or timing.exit_limit has passed. Nothing is
// typed into a tab that has exited or runs no agent, nor into one whose agent
// asks for a permission (Enter would answer its menu).
void quit(LumivarState& state, term::Session& tab, const Timing& timing);

// The meeting-end thread's work, on the calling thread: the waits, then keep,
// or quit, close, compaction and "lumivar:term-ended". `start` is when the end
// was asked for: typing after it keeps the tab, even typing that came before
// this thread began.
void meeting_end(std::shared_ptr<LumivarState> state,
                 std::shared_ptr<platform::desktop::Desktop> desktop, std::string id, Instant start,
                 std::chrono::milliseconds grace, std::shared_ptr<term::Session> tab,
                 bool started_with_agent, const Timing& timing);

// Ends the tab `id` after `grace`. Errors: "this terminal tab is no longer
// open", "end failed: " with the cause when the meeting-end thread cannot be
// started (the tab then leaves `ending` again, so a later call may retry).
Result<Ending> end(std::shared_ptr<LumivarState> state,
                   std::shared_ptr<platform::desktop::Desktop> desktop, std::string id,
                   std::chrono::milliseconds grace);

// IPC lumivar_term_end: end() on the blocking pool; "end failed: " with the
// cause when that work does not complete.
boost::asio::awaitable<Result<Ending>> lumivar_term_end(
    std::shared_ptr<LumivarState> state, std::shared_ptr<platform::desktop::Desktop> desktop,
    std::string id, std::uint64_t grace_ms);

}  // namespace lumivar::ending
