// The IPC command lumivar_send: one context message from the interface into an
// agent tab. It finds the tab and marks it as being sent to, starts the
// screenshot at once, makes sure the agent program runs and takes input
// (readiness.h), refuses while the program waits for the user in its tab
// (screen.h), works out what the tab has not yet received (the ledger of sent
// lines), composes the mode's sources when the mode changed, delivers the
// message (delivery.h) and only then records the lines as received. The
// program's answer shows in the tab itself; nothing is emitted.
//
// Threads: a task of the async runtime. The readiness wait and the delivery
// run as jobs on the blocking pool, the screenshot as its own task; the ledger,
// launches and sending locks are each taken for one step, never across a wait.
// Sends to different tabs run in parallel; a second send to the same tab fails
// at once with "Still sending to this terminal.".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "ipc/command.h"
#include "lumivar/send/readiness.h"
#include "lumivar/send/request.h"

namespace lumivar {

class LumivarState;

inline constexpr std::string_view tab_closed_text = "The agent's tab is not open.";
inline constexpr std::string_view nothing_said_text = "Nothing has been said yet.";
inline constexpr std::string_view no_new_lines_text = "No new lines since your last send.";
inline constexpr std::string_view agent_check_prefix = "agent check failed: ";
inline constexpr std::string_view write_task_prefix = "write task failed: ";

// The limits of one send; the application uses the defaults.
struct SendOptions {
  ReadyTiming ready;
  std::chrono::milliseconds reaction_limit{6'000};
};

// lumivar_send with `options` (a test seam for the waits).
boost::asio::awaitable<Result<SendReply>> send_context(std::shared_ptr<LumivarState> state,
                                                       ipc::CallingWindow caller,
                                                       SendRequest request, SendOptions options);

// IPC lumivar_send. Errors are messages for the user, shown as they are: see
// send_context() and the texts of readiness.h, screen.h and delivery.h, the
// start command's error (lumivar/tool/agent_command.h), "agent check failed:
// {}", "write task failed: {}".
boost::asio::awaitable<Result<SendReply>> lumivar_send(std::shared_ptr<LumivarState> state,
                                                       ipc::CallingWindow caller,
                                                       SendRequest request);

}  // namespace lumivar
