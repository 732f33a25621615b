/*
 * Runs one send as a coroutine whose steps depend on each other: the tab gives the agent process,
 * the process gives the ledger key, and the key gives the lines and the mode still to be sent.
 * Each failing step returns its error text at once and leaves the ledger as it was. Blocking work
 * goes to the pool in lambdas that own copies or shared pointers of what they use. A failed
 * screenshot or failed sources are logged and left out instead of ending the send.
 */
#include "lumivar/send/commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "lumivar/context/folder_name.h"
#include "lumivar/send/delivery.h"
#include "lumivar/send/links.h"
#include "lumivar/send/screen.h"
#include "lumivar/send/sending.h"
#include "lumivar/term/create.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/agent_command.h"

namespace lumivar {

namespace {

using SteadyClock = std::chrono::steady_clock;

long long ms_since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// Owns the installed capture for as long as its task runs (the installed
// function may be a coroutine lambda whose frame refers to its closure).
boost::asio::awaitable<Result<std::string>> run_capture(CaptureScreen capture,
                                                        ipc::CallingWindow caller) {
  co_return co_await capture(std::move(caller));
}

// An explicit term_id wins over the connector. Its lookup error is dropped: an unknown id, a
// connector without a tab and a session that has exited all give the same closed-tab text.
Result<std::shared_ptr<term::Session>> find_tab(const LumivarState& state,
                                                const SendRequest& request) {
  std::shared_ptr<term::Session> tab;
  if (request.term_id) {
    Result<std::shared_ptr<term::Session>> found = state.get(*request.term_id);
    if (found.has_value()) tab = std::move(*found);
  } else {
    tab = state.agent(request.connector);
  }
  if (tab == nullptr || tab->exited()) return std::unexpected(std::string(tab_closed_text));
  return tab;
}

// Whether this agent process has been sent to before, in any meeting.
bool has_received(LumivarState& state, const ledger::Key& key) {
  // The meeting is left out of the comparison on purpose of the question asked: a process that
  // took a message for one meeting counts as having received when the next send is for another.
  return state.with_ledger([&](const ledger::Ledger& ledger) {
    return std::any_of(ledger.entries().begin(), ledger.entries().end(), [&](const auto& entry) {
      return entry.first.tab == key.tab && entry.first.agent_pid == key.agent_pid;
    });
  });
}

}  // namespace

boost::asio::awaitable<Result<SendReply>> send_context(std::shared_ptr<LumivarState> state,
                                                       ipc::CallingWindow caller,
                                                       SendRequest request, SendOptions options) {
  const auto started = SteadyClock::now();
  // One copy serves the whole send, so the capture and the sources function come from the same
  // install even if the links are replaced meanwhile.
  const SendLinks links = send_links();

  // The screenshot runs while the agent is made ready; dropped unjoined when
  // the send fails first, it finishes on its own.
  std::optional<core::async::JoinHandle<Result<std::string>>> capture;
  if (request.with_screen) {
    capture.emplace(core::async::runtime().spawn(run_capture(links.capture, caller)));
  }

  Result<std::shared_ptr<term::Session>> found = find_tab(*state, request);
  if (!found.has_value()) co_return std::unexpected(std::move(found).error());
  const std::shared_ptr<term::Session> tab = std::move(*found);
  // Kept in a local of the coroutine, so it lives until the return, past the ledger record at the
  // end. Two sends to one tab could otherwise work out the same delta and type the same lines
  // twice.
  std::optional<Sending> sending = Sending::begin(state, tab->id());
  if (!sending) co_return std::unexpected(std::string(still_sending_text));

  // A recorded launch is used three times below: its command replaces a newly built one, its
  // presence lets agent_in() wait for a young tab, and its mode key stands in when the ledger has
  // none.
  const std::optional<AgentLaunch> launch = state->launch(tab->id());
  // The start command is built on the pool too: it may run the program for
  // its help text and write its safety files.
  auto ready = [state, tab, launch, connector = request.connector, model = request.claude_model,
                effort = request.effort, auto_mode = request.claude_auto,
                timing = options.ready]() -> Result<tool::AgentProcess> {
    std::string command;
    if (launch) {
      command = launch->command;
    } else {
      BV_ASSIGN_OR_RETURN(command, tool::agent_command(connector, model, effort, auto_mode,
                                                       tab->shell(), tab->is_private()));
    }
    return agent_in(*state, *tab, connector, command, launch.has_value(), timing);
  };
  std::string ready_failed(agent_check_prefix);
  Result<tool::AgentProcess> found_agent =
      co_await core::async::run_blocking(std::move(ready), std::move(ready_failed));
  if (!found_agent.has_value()) co_return std::unexpected(std::move(found_agent).error());
  const tool::AgentProcess agent = *found_agent;
  logging::write("[LumivarTiming] send.agent_ready ms={}", ms_since(started));

  // The process id is part of the key, so a program restarted in the same tab under a new id does
  // not inherit what its predecessor received.
  const ledger::Key key{.tab = tab->id(),
                        .meeting = context::folder_name(request.meeting_id),
                        .agent_pid = static_cast<std::uint32_t>(agent.pid)};
  const ledger::Delta delta = state->with_ledger(
      [&](const ledger::Ledger& ledger) { return ledger.delta(key, request.transcript); });

  // Trust and sign-in questions come before the first answer of a program
  // run, so they are looked for only until it has taken a message.
  if (!has_received(*state, key)) {
    if (std::optional<std::string> waiting = waiting_on_user(*tab)) {
      co_return std::unexpected(std::move(*waiting));
    }
  }
  // Unlike the check above, this one also runs for a program that has already taken messages.
  if (std::optional<std::string> asking = pending_choice(*tab)) {
    co_return std::unexpected(std::move(*asking));
  }

  std::string mode = mode_key(request.mode_id, request.mode_prompt);
  // The ledger's mode key comes first, the launch's second. With no ledger key and a launch under
  // the same mode, nothing changed and no context text is sent. With neither key, the mode counts
  // as changed and as the first one, which makes deliver() write the full context.
  std::optional<std::string> previous_mode = delta.mode_key;
  if (!previous_mode && launch) previous_mode = launch->mode_key;
  const bool mode_changed = !previous_mode || *previous_mode != mode;

  // A first send is judged by the whole transcript, a later one by its delta: no new lines but one
  // corrected line is still something to send. A changed mode is not looked at, so without lines
  // or a requested screenshot the send ends here.
  const bool nothing =
      delta.first ? request.transcript.empty() : delta.new_lines.empty() && delta.corrected.empty();
  const std::string nothing_text(delta.first ? nothing_said_text : no_new_lines_text);
  if (nothing && !request.with_screen) co_return std::unexpected(nothing_text);

  // The sources are composed on the pool while the capture is awaited.
  const bool wants_sources = mode_changed && request.mode_id && *request.mode_id != "general";
  std::optional<boost::asio::awaitable<Result<std::string>>> composing;
  if (wants_sources) {
    auto compose = [compose_sources = links.compose_sources, mode_id = *request.mode_id] {
      return compose_sources(mode_id);
    };
    composing.emplace(core::async::run_blocking(std::move(compose)));
  }
  std::optional<std::string> screenshot;
  if (capture) {
    // The capture started at the top is joined here, so its cost to the send is just the time it
    // still needs after the agent became ready.
    Result<std::string> shot = co_await capture->join();
    if (shot.has_value()) {
      screenshot = std::move(*shot);
    } else {
      logging::write("lumivar: screenshot skipped: {}", shot.error());
    }
  }
  std::optional<std::string> sources;
  if (composing) {
    Result<std::string> composed = co_await std::move(*composing);
    if (composed.has_value()) {
      sources = std::move(*composed);
    } else {
      logging::write("lumivar: mode documents unavailable: {}", composed.error());
    }
  }
  logging::write("[LumivarTiming] send.screen_and_sources ms={}", ms_since(started));

  // Asked again because the earlier check let an empty send pass on the promise of a screenshot.
  // If the capture failed, no content is left and the user gets the same text as without one.
  if (nothing && !screenshot) co_return std::unexpected(nothing_text);

  // nothing_text goes along because deliver() can still end up empty: a captured screenshot that
  // cannot be saved, with no lines and no context, leaves nothing to type.
  Delivery delivery{.folder_name = key.meeting,
                    .transcript = request.transcript,
                    .delta = delta,
                    .mode_changed = mode_changed,
                    .first_mode = !previous_mode,
                    .mode_prompt = request.mode_prompt,
                    .sources = std::move(sources),
                    .screenshot_base64 = std::move(screenshot),
                    .agent = agent.connector,
                    .nothing_text = nothing_text,
                    .reaction_limit = options.reaction_limit};
  // The job owns the delivery and a share of the tab, so neither depends on the coroutine's locals
  // while it runs on the pool.
  auto deliver_job = [tab, delivery = std::move(delivery)] { return deliver(*tab, delivery); };
  std::string deliver_failed(write_task_prefix);
  Result<bool> delivered =
      co_await core::async::run_blocking(std::move(deliver_job), std::move(deliver_failed));
  if (!delivered.has_value()) co_return std::unexpected(std::move(delivered).error());
  logging::write("[LumivarTiming] send.delivered ms={}", ms_since(started));

  // Recorded only after deliver() saw a reaction. If five new lines were typed but no reaction
  // came, the ledger stays as it was and the next send carries those five again. The request's
  // full transcript is recorded, not just the delta.
  state->with_ledger(
      [&](ledger::Ledger& ledger) { ledger.record(key, request.transcript, std::move(mode)); });
  // The value from deliver() tells whether a screenshot went with the message, as a pasted image
  // or as a path in the line.
  co_return SendReply{.term_id = tab->id(), .attached = *delivered};
}

boost::asio::awaitable<Result<SendReply>> lumivar_send(std::shared_ptr<LumivarState> state,
                                                       ipc::CallingWindow caller,
                                                       SendRequest request) {
  SendOptions defaults;
  co_return co_await send_context(std::move(state), std::move(caller), std::move(request),
                                  std::move(defaults));
}

}  // namespace lumivar
