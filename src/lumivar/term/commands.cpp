/*
 * Carries out the tab commands by finding tabs in LumivarState and passing the work to their
 * Session. Writing takes the longest path: the input goes through the tab's line guard, the
 * guard's output goes to the session, and the input as typed is then checked for a context reset.
 * Attaching and the running-agents check are closures run on the blocking pool, so they own copies
 * or shared pointers of what they use.
 */
#include "lumivar/term/commands.h"

#include <chrono>
#include <functional>
#include <utility>

#include "core/blocking_pool.h"
#include "core/json.h"
#include "logging/logging.h"
#include "lumivar/term/agent_tree.h"
#include "lumivar/term/guard_line.h"
#include "lumivar/term/ledger.h"
#include "lumivar/term/state.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/ipc.h"

namespace lumivar {

namespace {

constexpr std::size_t tail_bytes = 4000;
constexpr std::string_view agent_check_failed = "agent check failed: ";

// Event payloads are JSON text, so an id is quoted and escaped before it is sent.
std::string json_string(std::string_view text) {
  std::string out;
  core::json::append_string(out, text);
  return out;
}

}  // namespace

std::vector<term::TermInfo> lumivar_term_list(std::shared_ptr<LumivarState> state) {
  std::vector<term::TermInfo> out;
  state->for_each_tab([&](const term::Session& tab) { out.push_back(tab.info()); });
  return out;
}

boost::asio::awaitable<Result<term::Attached>> lumivar_term_attach(
    std::shared_ptr<LumivarState> state, std::string id, std::uint16_t rows, std::uint16_t cols,
    std::shared_ptr<platform::desktop::Channel> on_output) {
  Result<std::shared_ptr<term::Session>> found = state->get(id);
  if (!found.has_value()) co_return error(std::move(found).error());
  // The closure shares ownership of the session and the channel, so both stay alive until the pool
  // has run it, even if the tab is closed meanwhile. The resize comes first so that the size is
  // requested before output starts to flow to the new view.
  auto attach = [session = *found, rows, cols, channel = std::move(on_output)] {
    (void)session->resize(rows, cols);
    return session->attach([channel](const term::TermMessage& message) {
      // With a null channel the tab still attaches and its frames are dropped.
      if (channel) (void)channel->send_json(message.json());
    });
  };
  co_return co_await core::async::run_blocking(std::move(attach), "attach failed: ");
}

Result<std::optional<std::string>> lumivar_term_write(
    std::shared_ptr<LumivarState> state, std::shared_ptr<platform::desktop::Desktop> desktop,
    std::string id, std::string data) {
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> session, state->get(id));
  // Noted before the guard runs, so a refused line also counts as typing. Only the first byte is
  // tested: an arrow key sent alone does not count, but "a" followed by an arrow key in one write
  // does.
  if (!data.starts_with('\x1b')) state->set_typed_at(id, std::chrono::steady_clock::now());

  // Asked only when a line would be refused: whether an agent program runs
  // below the tab's process now.
  const std::function<bool()> agent_runs = [&state, &session] {
    const std::optional<pid_t> pid = session->pid();
    if (!pid) return false;
    return state->with_processes([&](term::ProcessTable& table) {
      // A failed listing is only logged; the search then goes on with what the table already
      // holds.
      if (Status listed = table.refresh_all(); !listed.has_value()) {
        logging::write("lumivar: process list for the input guard not read: {}", listed.error());
      }
      return tool::agent_in_tree(table, *pid).has_value();
    });
  };
  // agent_runs refers to this call's locals, so it must not be kept beyond guard::run(). When the
  // guard calls it, with_processes() is entered inside with_guard().
  guard::Guarded guarded = state->with_guard(
      id, [&](guard::LineGuard& line) { return guard::run(line, data, agent_runs); });
  // On a failed write the command ends here: the input is not fed to the reset check, the ledger
  // stays as it was, and a refusal notice is not returned.
  BV_TRY(session->write(guarded.output));

  if (state->feed_typed(id, data)) {
    // The ledger forgets the tab before the windows are told, so a window that reacts to the event
    // finds the entries already gone.
    state->with_ledger([&](ledger::Ledger& ledger) { ledger.remove_tab(id); });
    (void)desktop->emit("lumivar:context-reset", json_string(id));
  }
  if (!guarded.refusal) return std::optional<std::string>();
  return std::optional<std::string>(guard::notice(*guarded.refusal));
}

Status lumivar_term_resize(std::shared_ptr<LumivarState> state, std::string id, std::uint16_t rows,
                           std::uint16_t cols) {
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> session, state->get(id));
  return session->resize(rows, cols);
}

Result<std::string> lumivar_term_tail(std::shared_ptr<LumivarState> state, std::string id) {
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> session, state->get(id));
  return session->recent_output(tail_bytes);
}

void lumivar_term_close(std::shared_ptr<LumivarState> state,
                        std::shared_ptr<platform::desktop::Desktop> desktop, std::string id) {
  close(*state, id);
  (void)desktop->emit("lumivar:term-ended", json_string(id));
}

void lumivar_term_detach(std::shared_ptr<LumivarState> state, std::string id, std::uint64_t view) {
  // The lookup error is dropped on purpose: a view may be detached after its tab has closed.
  if (Result<std::shared_ptr<term::Session>> session = state->get(id); session.has_value()) {
    (*session)->detach(view);
  }
}

void lumivar_term_detach_all(std::shared_ptr<LumivarState> state) {
  state->for_each_tab([](term::Session& tab) { tab.detach(std::nullopt); });
}

void lumivar_term_shutdown(std::shared_ptr<LumivarState> state) {
  // take_all() runs first, as the argument, so the tabs have left the state before any killing
  // starts.
  kill_in_background(state->take_all());
}

boost::asio::awaitable<Result<RunningAgents>> lumivar_term_running(
    std::shared_ptr<LumivarState> state) {
  // The tab list is only copied: its lock is never held with the table's.
  std::vector<std::pair<std::string, std::optional<pid_t>>> tabs;
  state->for_each_tab([&](const term::Session& tab) {
    // An exited tab gets no entry in the answer, while a live one without a pid is kept and later
    // reported as null.
    if (!tab.exited()) tabs.emplace_back(tab.id(), tab.pid());
  });
  auto check = [state, tabs = std::move(tabs)]() -> Result<RunningAgents> {
    return state->with_processes([&](term::ProcessTable& table) -> Result<RunningAgents> {
      // One refresh serves all the tabs. Unlike in the input guard, a failure here ends the check,
      // so no answer is built from an old listing.
      if (Status listed = table.refresh_all(); !listed.has_value()) {
        return error(std::string(agent_check_failed) + std::move(listed).error());
      }
      RunningAgents running;
      for (const auto& [id, pid] : tabs) {
        // Indexing creates the entry as null before anything is searched, so a tab without an
        // agent still appears: {"a": codex, "b": null}.
        std::optional<tool::Connector>& value = running[id];
        if (!pid) continue;
        if (std::optional<tool::AgentProcess> agent = tool::agent_in_tree(table, *pid)) {
          value = agent->connector;
        }
      }
      return running;
    });
  };
  std::string failed(agent_check_failed);
  co_return co_await core::async::run_blocking(std::move(check), std::move(failed));
}

}  // namespace lumivar
