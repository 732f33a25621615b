/*
 * Keeps the sessions in a map and starts a worker process when a context has no running one.
 * session() reuses a live entry or calls start_worker, which makes a private folder, spawns the
 * process and hands its pipes to the session and to the readers. One mutex guards the set of ended
 * contexts and another the map; code that needs both locks the ended set first. remove_and_stop
 * and shutdown_all stop sessions only after they release the map's lock, while take_context leaves
 * the stopping to its caller.
 */
#include "meeting_pi/registry.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>

#include "logging/logging.h"
#include "meeting_pi/detail/worker_threads.h"

namespace meeting_pi {
namespace {

// A fresh private folder "brisvale-meeting-pi-XXXXXX" (mode 0700) in the
// system's temporary folder.
std::optional<std::filesystem::path> make_workspace() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
  // holds the real path.
  std::string pattern = (base / "brisvale-meeting-pi-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// The kind is left out of the comparison, which is why these lookups scan the map instead of
// building a key.
bool same_context(const MeetingPiSession& s, const std::string& owner,
                  const std::string& meeting_id, const std::string& journal_id) {
  return s.owner() == owner && s.meeting_id() == meeting_id && s.journal_id() == journal_id;
}

}  // namespace

// The links are shared because the output reader is given them as well and may outlive this
// object.
MeetingPiState::MeetingPiState(Links links)
    : links_(std::make_shared<const Links>(std::move(links))) {}

MeetingPiState::~MeetingPiState() { shutdown_all(); }

Result<MeetingPiState::Found> MeetingPiState::session(const ContextOwner& context,
                                                      const std::string& meeting_id,
                                                      const std::string& journal_id) {
  const std::string key = session_key(context.scope, context.kind, meeting_id, journal_id);
  // Held until the return, through the spawn as well. A concurrent take_context either marks the
  // context first, and this call refuses it, or waits and then finds the new session in the map.
  std::lock_guard ended(ended_mutex_);
  if (ended_contexts_.contains(context_key(context.scope, meeting_id, journal_id))) {
    return error("Meeting Pi context has ended");
  }
  std::shared_ptr<MeetingPiSession> replaced;  // released after the locks
  // Also held through the spawn, so two calls for the same key cannot start two workers; the
  // second one finds the first one's session.
  std::lock_guard lock(sessions_mutex_);
  if (auto it = sessions_.find(key); it != sessions_.end()) {
    // A stopped session may still be registered; it is replaced here and never handed out.
    if (!it->second->stopped()) return Found{.session = it->second, .created = false};
    replaced = std::move(it->second);
    sessions_.erase(it);
  }
  // Checked after the stopped entry is erased, so replacing it works even with 16 registered: the
  // count has dropped to 15. Stopped sessions under other keys still count.
  if (sessions_.size() >= max_sessions) return error("Too many active meeting Pi sessions");
  // On failure nothing is registered, so the next call tries again.
  BV_ASSIGN_OR_RETURN(auto started, start_worker(context, meeting_id, journal_id));
  sessions_.emplace(key, started);
  return Found{.session = std::move(started), .created = true};
}

Result<std::shared_ptr<MeetingPiSession>> MeetingPiState::start_worker(
    const ContextOwner& context, const std::string& meeting_id, const std::string& journal_id) {
  // Resolved before the folder is made, so a failure here leaves nothing to clean up.
  BV_ASSIGN_OR_RETURN(const WorkerRuntime runtime, links_->runtime());
  std::optional<std::filesystem::path> workspace = make_workspace();
  if (!workspace) return error("Could not create Meeting Pi workspace");
  // For the failures before the session takes over the folder. An error while removing is ignored
  // so that the caller gets the actual cause.
  const auto remove_workspace = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(*workspace, ignored);
  };

  const std::string home = workspace->string();
  // The home, temporary and cache variables all point at the private folder, so a program that
  // honours them writes there and not in the user's home.
  std::vector<std::string> env = {
      "PATH=" + runtime.bin.string(),
      "HOME=" + home,
      "USERPROFILE=" + home,
      "TMPDIR=" + home,
      "TEMP=" + home,
      "XDG_CACHE_HOME=" + home,
      fmt::format("BRISVALE_CONTEXT_KIND={}", kind_text(context.kind)),
      "PI_OFFLINE=1",
  };
  // Passed on only when the host's value is exactly "1"; "true" does not count.
  if (links_->host_env("BRISVALE_PI_CODEMODE") == "1") env.emplace_back("BRISVALE_PI_CODEMODE=1");
  const core::child_process::Command command{.program = runtime.node.string(),
                                             .args = {runtime.script.string()},
                                             .env = std::move(env),
                                             .working_dir = *workspace};
  const auto started_at = std::chrono::steady_clock::now();
  auto child = core::child_process::Child::spawn(
      command, {.stdin_stream = core::child_process::Stream::capture,
                .stdout_stream = core::child_process::Stream::capture,
                .stderr_stream = core::child_process::Stream::capture});
  if (!child) {
    logging::write("[MeetingPi] worker spawn failed: kind={} error={}", child.error().kind,
                   child.error().text);
    remove_workspace();
    return error("Could not start Meeting Pi worker");
  }
  logging::write("[MeetingPiTiming] worker_spawned kind={} meeting_id={} duration_ms={}",
                 kind_text(context.kind), meeting_id,
                 std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started_at)
                     .count());
  // The pipes are taken out before the child is moved into the session: the session writes to the
  // input, while the output goes to its reader.
  core::UniqueFd input = child->take_stdin();
  core::UniqueFd output = child->take_stdout();
  if (!input.is_open() || !output.is_open()) {
    // Returning releases the child, which kills its group.
    remove_workspace();
    return error(input.is_open() ? "Meeting Pi output is unavailable"
                                 : "Meeting Pi input is unavailable");
  }
  auto tail = std::make_shared<StderrTail>();
  core::UniqueFd errors = child->take_stderr();
  if (errors.is_open()) {
    detail::start_stderr_reader(tail, std::move(errors));
  } else {
    // Without a pipe no reader is started for the tail, so it is closed here.
    tail->close();
  }
  auto session = std::make_shared<MeetingPiSession>(MeetingPiSession::Parts{
      .owner = context,
      .meeting_id = meeting_id,
      .journal_id = journal_id,
      .workspace = *workspace,
      .child = std::move(*child),
      .stdin_pipe = std::move(input),
      .stderr_tail = std::move(tail),
  });
  // Started last because the reader needs the finished session.
  detail::start_output_reader(links_, session, std::move(output));
  return session;
}

// Leaves the ended set alone and never starts a worker; a null pointer without an error means that
// no running session was found.
Result<std::shared_ptr<MeetingPiSession>> MeetingPiState::existing_context(
    const std::string& owner, const std::string& meeting_id, const std::string& journal_id) {
  std::lock_guard lock(sessions_mutex_);
  for (const auto& [key, s] : sessions_) {
    if (same_context(*s, owner, meeting_id, journal_id) && !s->stopped()) return s;
  }
  return nullptr;
}

Result<std::shared_ptr<MeetingPiSession>> MeetingPiState::take_context(
    const std::string& owner, const std::string& meeting_id, const std::string& journal_id) {
  std::lock_guard ended(ended_mutex_);
  // Marked even when no session is registered, so a later session() call for this context is
  // refused. Inserting it twice changes nothing.
  ended_contexts_.insert(context_key(owner, meeting_id, journal_id));
  std::lock_guard lock(sessions_mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (same_context(*it->second, owner, meeting_id, journal_id)) {
      auto taken = std::move(it->second);
      sessions_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

void MeetingPiState::remove_and_stop(const std::shared_ptr<MeetingPiSession>& session) {
  {
    std::lock_guard lock(sessions_mutex_);
    const auto it = sessions_.find(session_key(session->owner(), session->kind(),
                                               session->meeting_id(), session->journal_id()));
    // Compares the pointers: if another call has already put a new session under this key, that
    // one stays registered and only the old one is stopped.
    if (it != sessions_.end() && it->second == session) sessions_.erase(it);
  }
  session->stop();
}

void MeetingPiState::shutdown_all() {
  std::map<std::string, std::shared_ptr<MeetingPiSession>> all;
  {
    // Swaps the map out under the lock and stops the sessions after releasing it, so other callers
    // need not wait for the stops. The ended contexts stay marked.
    std::lock_guard lock(sessions_mutex_);
    all.swap(sessions_);
  }
  for (auto& [key, s] : all) s->stop();
}

std::size_t MeetingPiState::size() const {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.size();
}

}  // namespace meeting_pi
