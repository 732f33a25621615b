// The process-wide registry of Meeting Pi workers: at most 16 sessions, one per
// context (owner, kind, meeting id, journal id), started on demand and stopped
// on end, sign-out and exit; and the contexts ended for the rest of the
// process, which never get a worker again.
//
// A worker is `node <script>` from the runtime folder with a cleared
// environment (PATH = the runtime's bin, HOME and the temporary folders = a
// private folder "brisvale-meeting-pi-XXXXXX", the context kind, offline mode,
// code mode only when the host has BRISVALE_PI_CODEMODE=1), in its own process
// group, killed with its group when its session stops or is released.
//
// Threads: any thread. Nothing here suspends; session() blocks briefly while
// it spawns. Workers are started from the calling thread, which must live as
// long as they should (the child dies with the thread that started it): call
// it from the async runtime's threads or the main thread.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "meeting_pi/context.h"
#include "meeting_pi/links.h"
#include "meeting_pi/session.h"

namespace meeting_pi {

inline constexpr std::size_t max_sessions = 16;

class MeetingPiState {
 public:
  explicit MeetingPiState(Links links);
  // Stops whatever is still registered.
  ~MeetingPiState();
  MeetingPiState(const MeetingPiState&) = delete;
  MeetingPiState& operator=(const MeetingPiState&) = delete;

  struct Found {
    std::shared_ptr<MeetingPiSession> session;
    bool created = false;
  };
  // The live session of the context, or a new worker for it.
  Result<Found> session(const ContextOwner& context, const std::string& meeting_id,
                        const std::string& journal_id);
  // A session of owner, meeting and journal (either kind) that is not stopped.
  Result<std::shared_ptr<MeetingPiSession>> existing_context(const std::string& owner,
                                                             const std::string& meeting_id,
                                                             const std::string& journal_id);
  // Marks the context ended and takes its session (stopped or not) out of the
  // registry; the caller stops it.
  Result<std::shared_ptr<MeetingPiSession>> take_context(const std::string& owner,
                                                         const std::string& meeting_id,
                                                         const std::string& journal_id);
  // Removes this very session (not a newer one under its key), then stops it.
  void remove_and_stop(const std::shared_ptr<MeetingPiSession>& session);
  // Stops every registered worker and empties the registry.
  void shutdown_all();

  std::size_t size() const;
  const Links& links() const { return *links_; }

 private:
  Result<std::shared_ptr<MeetingPiSession>> start_worker(const ContextOwner& context,
                                                         const std::string& meeting_id,
                                                         const std::string& journal_id);

  const std::shared_ptr<const Links> links_;
  std::mutex ended_mutex_;  // taken before sessions_mutex_
  std::set<std::string> ended_contexts_;
  mutable std::mutex sessions_mutex_;
  std::map<std::string, std::shared_ptr<MeetingPiSession>> sessions_;
};

}  // namespace meeting_pi
