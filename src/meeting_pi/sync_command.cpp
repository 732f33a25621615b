/*
 * Syncs a meeting's context into its session: it checks the calling window and the owner, finds or
 * creates the session, takes the turn lock, looks up the folders on the blocking pool and sends
 * one sync command. The parsed reply gives the offset, revision and size handed back to the
 * caller. A failed folder lookup does not stop the sync; the folder fields then go out empty. A
 * sync that succeeds may also schedule a setup turn for the session.
 */
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "meeting_pi/owner.h"
#include "meeting_pi/prompt_input.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/turn_commands.h"
#include "meeting_pi/turns.h"

namespace meeting_pi::commands {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Covers the worker's answer to the sync command alone; the wait for the turn lock and the folder
// lookup come before it and are not counted.
constexpr auto sync_timeout = std::chrono::seconds(120);

// Strips spaces and the characters from tab to carriage return at both ends. A text of nothing
// else comes back empty, which find_folders takes as no mode.
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The folders a sync hands the worker, found on the blocking pool.
struct Folders {
  std::optional<std::filesystem::path> workspace;
  std::optional<std::string> transcript_path;
  std::optional<std::string> project_root;
  // Set for a non-blank mode whatever the lookup gave, so that a lookup that found nothing is
  // logged too.
  bool project_looked_up = false;
  bool found = false;
  bool missing = false;
};

Folders find_folders(const Links& links, const std::string& mode_id, const std::string& meeting_id,
                     bool live) {
  Folders folders;
  folders.workspace = links.context_workspace_dir(mode_id, live);
  if (folders.workspace) {
    // Without a file name for the meeting the workspace is still kept and only the transcript path
    // stays empty.
    if (std::optional<std::string> name = transcript_file_name(meeting_id)) {
      folders.transcript_path = (*folders.workspace / *name).string();
    }
  }
  const std::string mode = trimmed(mode_id);
  if (!mode.empty()) {
    folders.project_looked_up = true;
    auto [usable, unusable] = links.mode_project_folder(mode);
    folders.found = usable.has_value();
    folders.missing = unusable.has_value();
    folders.project_root = std::move(usable);
  }
  return folders;
}

// Canonical paths have their symbolic links resolved and must exist. A folder that fails this is
// left out without an error, so the list holds zero, one or two roots.
std::vector<std::filesystem::path> canonical_roots(const Folders& folders) {
  std::vector<std::filesystem::path> roots;
  const auto add = [&roots](const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (!ec) roots.push_back(std::move(canonical));
  };
  if (folders.workspace) add(*folders.workspace);
  if (folders.project_root) add(*folders.project_root);
  return roots;
}

}  // namespace

asio::awaitable<Result<SyncReply>> meeting_pi_sync(
    ipc::CallingWindow window, std::shared_ptr<MeetingPiState> state, std::string meeting_id,
    std::string journal_id, std::uint64_t from_offset, bool replace,
    std::optional<std::vector<std::string>> owned_event_ids, std::optional<std::string> mode_id) {
  if (window.window_label != "main") {
    co_return error("Meeting Pi is available only in the live meeting window");
  }
  Result<ContextOwner> owner =
      co_await validate_context_owner(state->links(), meeting_id, journal_id);
  if (!owner) co_return error(owner.error());
  // Taken from the validated owner, not from an argument of the caller; it decides both the
  // workspace lookup and whether setup may be offered.
  const bool live = owner->kind == ContextKind::live_meeting;
  Result<MeetingPiState::Found> found = state->session(*owner, meeting_id, journal_id);
  if (!found) co_return error(found.error());
  const std::shared_ptr<MeetingPiSession> session = found->session;
  const bool created = found->created;
  std::vector<std::string> owned = owned_event_ids.value_or(std::vector<std::string>());
  if (Status checked = validate_owned_event_ids(owned); !checked) co_return error(checked.error());
  co_await preempt_setup(session, false);
  // The guard lives until the coroutine ends, so the request, the hydrated flag and the scheduling
  // of setup all happen under one hold of the lock.
  core::async::Mutex::Guard turn = co_await session->turn_lock.lock();

  // A session made by this call has no context yet, so the caller's position is dropped: offset
  // 4200 with replace false goes out as offset 0 with replace true.
  if (created) {
    from_offset = 0;
    replace = true;
  }
  // Captured by value because the lookup runs on a pool thread, away from this coroutine.
  auto lookup = [links = state->links(), mode = mode_id.value_or(std::string()), meeting_id, live] {
    return find_folders(links, mode, meeting_id, live);
  };
  Result<Folders> looked_up = co_await core::async::run_blocking(std::move(lookup));
  Folders folders = looked_up ? std::move(*looked_up) : Folders{};
  // The second half covers a lookup that failed as a whole: the default Folders says nothing was
  // looked up, yet a non-blank mode still gets its log line, with both values false.
  if (folders.project_looked_up || (!looked_up && !trimmed(mode_id.value_or("")).empty())) {
    logging::write("[MeetingPi] project_folder found={} missing={}", folders.found,
                   folders.missing);
  }
  // Setup is offered in live meetings only, and no longer from the second preemption or the sixth
  // deferral on.
  const bool setup_allowed =
      live && session->setup_preemptions.load() <= 1 && session->setup_deferrals.load() <= 5;
  // Set before the command goes out, so the session knows the roots by the time the worker hears
  // of the folders. When neither folder resolves, an empty list is set.
  session->set_document_roots(canonical_roots(folders));

  SyncFields fields{.from_offset = from_offset,
                    .replace = replace,
                    .owned_event_ids = std::move(owned),
                    .workspace_root = folders.workspace
                                          ? std::optional<std::string>(folders.workspace->string())
                                          : std::nullopt,
                    .transcript_path = folders.transcript_path,
                    .project_root = folders.project_root,
                    .setup_allowed = setup_allowed};
  nlohmann::json message = sync_command(fields);
  const Clock::time_point started = Clock::now();
  Reply reply = co_await session->request(std::move(message), sync_timeout);
  logging::write(
      "[MeetingPiTiming] sync_finished kind={} scope={} created={} success={} duration_ms={}",
      kind_text(session->kind()), session->scope(), created, reply.has_value(),
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  // A session made by this call has received no context when the request fails, so it is removed
  // and stopped; one that existed before is kept.
  if (!reply) {
    if (created) state->remove_and_stop(session);
    co_return error(reply.error());
  }
  Result<MeetingPiSyncResult> result = parse_sync_result(*reply);
  if (!result) co_return error(result.error());
  session->hydrated = true;
  // Ownership is checked again because the signed-in user may have changed during the wait for the
  // worker; the result is not handed out and no setup is scheduled if it no longer holds.
  if (Status owned_now = ensure_session_owner(state->links().current_user_scope, *session);
      !owned_now) {
    co_return error(owned_now.error());
  }
  if (result->setup_wanted) session->setup_wanted = true;
  // The exchange lets one caller through: the first finds false and spawns the turn, the next
  // finds true. It stands second so that the flag is not used up while no setup is wanted.
  if (session->setup_wanted.load() && !session->setup_scheduled.exchange(true)) {
    spawn_setup_turn(co_await asio::this_coro::executor, session, session->setup_generation.load());
  }
  logging::write("[MeetingPi] context_synced kind={} scope={} context_chars={}",
                 kind_text(session->kind()), session->scope(), result->context_chars);
  co_return SyncReply{.next_offset = result->next_offset,
                      .revision = std::move(result->revision),
                      .context_chars = result->context_chars};
}

}  // namespace meeting_pi::commands
