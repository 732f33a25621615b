/*
 * Opens a tab in two halves: a coroutine gathers what the tab depends on, then one blocking call
 * starts it. The folder, mode documents, chat to continue and copy records are settled first and
 * frozen into a StartPlan, which detail::start_tab turns into a running session. The folder is
 * resolved before the attached chat because that lookup needs it. The copy, the launch and the tab
 * go into the shared state only once the session exists, so a failed start records none of them.
 */
#include "lumivar/agent/create.h"

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "lumivar/agent/attached_chat.h"
#include "lumivar/agent/detail/start.h"
#include "lumivar/send/links.h"
#include "lumivar/sessions/codex_copy.h"
#include "lumivar/term/state.h"

namespace lumivar::agent {

namespace {

constexpr std::string_view start_failed_prefix = "start task failed: ";

// Kept as a raw millisecond count in an atomic, so a test can change the wait while creations on
// other threads read it.
std::atomic<std::chrono::milliseconds::rep>& compaction_wait_ms() {
  static std::atomic<std::chrono::milliseconds::rep> ms{compaction_wait.count()};
  return ms;
}

// The mode's documents text for a new tab (composed on the blocking pool by the
// same function that gives a context send the mode's sources), or none (logged)
// when it cannot be composed.
boost::asio::awaitable<std::optional<std::string>> documents_for(std::string mode_id) {
  // compose_sources is taken from send_links() here and the mode id is moved in, so the job on the
  // pool owns both and refers to nothing in this coroutine.
  auto compose = [compose_sources = send_links().compose_sources, mode_id = std::move(mode_id)] {
    return compose_sources(mode_id);
  };
  Result<std::string> composed = co_await core::async::run_blocking(std::move(compose));
  if (!composed.has_value()) {
    logging::write("lumivar: mode documents unavailable: {}", composed.error());
    co_return std::nullopt;
  }
  co_return std::move(*composed);
}

// Starts the watcher that learns the id of the copy Codex makes for the tab.
void watch_codex_copy(CodexCopyWatch watch, std::set<std::string> known,
                      const std::shared_ptr<term::Session>& session) {
  try {
    // The thread is detached and holds the session only weakly: watching for the copy does not
    // keep a closed tab's session alive. The lambda is mutable because its captures are moved on
    // into the call.
    std::thread([watch = std::move(watch), known = std::move(known),
                 tab = std::weak_ptr<term::Session>(session)]() mutable {
      sessions::remember_codex_copy(std::move(watch.directory_id), std::move(watch.folder),
                                    std::move(watch.from), std::move(known), std::move(tab));
    }).detach();
  } catch (const std::exception& e) {
    // std::thread throws when the system cannot start one. By then the tab is already running, so
    // the failure is logged and creation goes on.
    logging::write("lumivar: Codex meeting copy watcher not started: {}", e.what());
  }
}

}  // namespace

void set_compaction_wait_for_test(std::chrono::milliseconds wait) {
  compaction_wait_ms().store(wait.count());
}

boost::asio::awaitable<Result<Created>> lumivar_term_create(
    std::shared_ptr<LumivarState> state, std::optional<shell::Shell> shell,
    std::optional<tool::Connector> connector, std::optional<std::string> cwd,
    std::optional<Launch> launch_arg, std::optional<std::string> origin, std::uint16_t rows,
    std::uint16_t cols) {
  // Taken before the first await, so the logged time includes the folder and document lookups and
  // any wait for a compaction, not just the spawn.
  const auto started_at = std::chrono::steady_clock::now();
  Launch launch = launch_arg.value_or(default_launch());

  std::optional<std::string> folder;
  if (cwd) {
    auto resolve = [cwd = *cwd] { return tab_folder(cwd); };
    Result<std::string> resolved =
        co_await core::async::run_blocking(std::move(resolve), std::string(start_failed_prefix));
    if (!resolved.has_value()) co_return error(std::move(resolved).error());
    folder = std::move(*resolved);
  }
  // Private means an agent without a folder. Codex with no cwd gives true, Codex with a cwd gives
  // false, and a plain shell gives false either way.
  const bool is_private = connector.has_value() && !cwd.has_value();
  std::string key = mode_key(launch.mode_id, launch.mode_prompt);

  std::optional<std::string> documents;
  // Shell tabs and the "general" mode skip the lookup, so their plan carries no documents.
  if (connector && launch.mode_id && *launch.mode_id != "general") {
    documents = co_await documents_for(*launch.mode_id);
  }

  // The default is a fresh start of the requested program. It stays when the connector, folder or
  // mode id is absent, since a chat is looked up by all three.
  Continuation continuation{.program = connector};
  if (connector && folder && launch.mode_id) {
    continuation = co_await continue_attached(
        state->compactions(), *launch.mode_id, *folder, *connector, launch.prefer_selected,
        std::chrono::milliseconds(compaction_wait_ms().load()));
  }

  // Both records are derived before the start: the watch's folder goes into the plan, which makes
  // start_tab list the existing Codex chats before the program can add one.
  std::optional<compact::CopyTab> copy = copy_record(continuation, folder, is_private);
  std::optional<CodexCopyWatch> codex_watch = codex_copy_watch(continuation, folder);

  detail::StartPlan plan{
      .shell = shell,
      .program = continuation.program,
      .resume =
          continuation.chat ? std::optional<tool::Start>(continuation.chat->start) : std::nullopt,
      .codex_folder = codex_watch ? std::optional<std::string>(codex_watch->folder) : std::nullopt,
      .launch = launch,
      .mode_key = key,
      .documents = std::move(documents),
      .folder = folder,
      .is_private = is_private,
      .rows = rows,
      .cols = cols};
  // The plan moves into the job, so the worker reads its own data. Values still needed after the
  // start, such as the key, were copied into the plan.
  auto start = [plan = std::move(plan)] { return detail::start_tab(plan); };
  Result<detail::Started> started =
      co_await core::async::run_blocking(std::move(start), std::string(start_failed_prefix));
  if (!started.has_value()) co_return error(std::move(started).error());

  logging::write("[LumivarTiming] create.spawned ms={}",
                 std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started_at)
                     .count());
  const std::shared_ptr<term::Session>& session = started->session;
  session->set_origin(std::move(origin));
  // A notice from the start wins over the continuation's, as the answer carries a single one.
  Created created =
      Created::from(session->info(), started->notice ? started->notice : continuation.notice);

  // No command means a shell tab, or an agent line that could not be built. Neither runs an agent,
  // so no watcher is started and no copy or launch is recorded.
  if (started->command) {
    if (codex_watch) {
      watch_codex_copy(std::move(*codex_watch), std::move(started->known_codex_ids), session);
    }
    if (copy) state->set_copy(session->id(), std::move(*copy));
    state->set_launch(session->id(),
                      AgentLaunch{.command = *started->command, .mode_key = std::move(key)});
  }
  // Added last, so whoever finds the tab in the state also finds its origin, copy and launch
  // already set.
  state->add(session);
  co_return created;
}

}  // namespace lumivar::agent
