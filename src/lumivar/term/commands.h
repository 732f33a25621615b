// The IPC command bodies of the terminal tabs, as the router's rows call them
// (runtime/command_groups/lumivar_term.h). All are synchronous on the main
// thread except lumivar_term_attach, which resizes and attaches on the
// blocking pool, and lumivar_term_running, which reads the process table
// there; none waits for a tab's processes (killing runs on the blocking pool).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "lumivar/term/session.h"

namespace platform::desktop {
class Channel;
class Desktop;
}  // namespace platform::desktop

namespace lumivar {

class LumivarState;

// Every tab's TermInfo, in creation order (exited tabs included).
std::vector<term::TermInfo> lumivar_term_list(std::shared_ptr<LumivarState> state);

// Resizes the tab (a failure is ignored) and attaches a sink that sends each
// frame as JSON on `on_output`. Errors: "this terminal tab is no longer open",
// "attach failed: {}".
boost::asio::awaitable<Result<term::Attached>> lumivar_term_attach(
    std::shared_ptr<LumivarState> state, std::string id, std::uint16_t rows, std::uint16_t cols,
    std::shared_ptr<platform::desktop::Channel> on_output);

// Types `data` into the tab, noting when the user last typed (input that begins
// with ESC, such as arrow keys, does not count). Each Enter first passes the
// input guard: a refused line's Enter is replaced by keys that drop the line,
// and the answer is the notice of the first refusal (null when none). A reset
// command typed to the agent ("/clear" ...) forgets what the tab was sent and
// tells every window "lumivar:context-reset" with the id. Errors: "this
// terminal tab is no longer open", "the terminal has exited".
Result<std::optional<std::string>> lumivar_term_write(
    std::shared_ptr<LumivarState> state, std::shared_ptr<platform::desktop::Desktop> desktop,
    std::string id, std::string data);

Status lumivar_term_resize(std::shared_ptr<LumivarState> state, std::string id, std::uint16_t rows,
                           std::uint16_t cols);

// The tab's last 4000 bytes of output.
Result<std::string> lumivar_term_tail(std::shared_ptr<LumivarState> state, std::string id);

// Closes the tab and tells every window "lumivar:term-ended" with the id, also
// for an unknown id.
void lumivar_term_close(std::shared_ptr<LumivarState> state,
                        std::shared_ptr<platform::desktop::Desktop> desktop, std::string id);

// Removes the tab's view when `view` is its current one; unknown ids do nothing.
void lumivar_term_detach(std::shared_ptr<LumivarState> state, std::string id, std::uint64_t view);
// Removes every tab's view.
void lumivar_term_detach_all(std::shared_ptr<LumivarState> state);
// Takes every tab and kills them on the blocking pool.
void lumivar_term_shutdown(std::shared_ptr<LumivarState> state);

// Tab id to the agent program running in that tab, or null.
using RunningAgents = std::map<std::string, std::optional<tool::Connector>>;

// The agent program running in each tab that has not exited (null where none
// runs or the tab has no process). Error: "agent check failed: {}".
boost::asio::awaitable<Result<RunningAgents>> lumivar_term_running(
    std::shared_ptr<LumivarState> state);

}  // namespace lumivar
