/*
 * Writes links between voices and people, and holds back those whose meeting card is missing until
 * a later pass can write them. link_or_queue makes the first attempt and fills the queue;
 * reconcile empties it, retries outside the lock and puts back what is still waiting. Both go
 * through try_link, whose error text alone decides between waiting and giving up.
 */
#include "speaker_diarization/links.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "db/user_db/speaker_links.h"
#include "logging/logging.h"

namespace speaker_diarization::links {
namespace {

struct Queue {
  std::mutex mutex;
  std::vector<PendingLink> links;  // guarded by mutex, in queueing order
};

Queue& queue() {
  static auto* q = new Queue;  // used by the detached worker thread until exit
  return *q;
}

}  // namespace

// A connection that can't be opened returns its own error, which callers treat like any failure
// other than a missing card: the link is not kept.
Status try_link(const AppHandle& handle, const PendingLink& link) {
  auto opened = handle.open();
  if (!opened.has_value()) return std::unexpected(std::move(opened).error());
  return db::user_db::speaker_links::record_claimed_cluster_speaker(
      opened->connection, link.conversation_id, link.speaker_id, link.cluster_id, handle.now());
}

void link_or_queue(const AppHandle& handle, std::string_view conversation_id,
                   std::string_view speaker_id, std::string_view cluster_id) {
  PendingLink link{std::string(conversation_id), std::string(speaker_id), std::string(cluster_id),
                   1};
  const Status written = try_link(handle, link);
  if (written.has_value()) {
    logging::write("[Diarization] identity_linked cluster={} conversation={} ok=true via=direct",
                   cluster_id, conversation_id);
    return;
  }
  if (written.error() == conversation_missing) {
    {
      Queue& q = queue();
      const std::lock_guard lock(q.mutex);
      // Leaves one entry per meeting and voice, with the newest person winning: if R1 is queued
      // for one person and then linked to another, only the second link remains, at the end of the
      // queue.
      std::erase_if(q.links, [&](const PendingLink& queued) {
        return queued.conversation_id == link.conversation_id &&
               queued.cluster_id == link.cluster_id;
      });
      // The link is moved from here, so the log line below uses the parameters instead.
      q.links.push_back(std::move(link));
    }
    logging::write(
        "[Diarization] identity_link_queued cluster={} conversation={} "
        "reason=conversation_row_missing",
        cluster_id, conversation_id);
    return;
  }
  logging::write("[Diarization] identity_linked cluster={} conversation={} ok=false err={}",
                 cluster_id, conversation_id, written.error());
}

bool has_pending() {
  Queue& q = queue();
  const std::lock_guard lock(q.mutex);
  return !q.links.empty();
}

void reconcile(const AppHandle& handle, bool final) {
  std::vector<PendingLink> taken;
  {
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    // Swapping under the lock gives this pass sole ownership of the entries and leaves an empty
    // queue, so new links can be queued while the slow writes run.
    taken.swap(q.links);
  }
  std::vector<PendingLink> kept;
  for (PendingLink& link : taken) {
    // The direct write counted as attempt 1, so a link that succeeds on its first retry is logged
    // with attempts=2.
    link.attempts += 1;
    const Status written = try_link(handle, link);
    if (written.has_value()) {
      logging::write(
          "[Diarization] identity_linked cluster={} conversation={} ok=true via=retry "
          "attempts={}",
          link.cluster_id, link.conversation_id, link.attempts);
    } else if (written.error() == conversation_missing && !final) {
      kept.push_back(std::move(link));
    } else {
      logging::write(
          "[Diarization] identity_link_dropped cluster={} conversation={} attempts={} err={}",
          link.cluster_id, link.conversation_id, link.attempts, written.error());
    }
  }
  if (kept.empty()) return;
  Queue& q = queue();
  const std::lock_guard lock(q.mutex);
  // Inserts rather than assigns, because link_or_queue may have added entries while the lock was
  // free and assigning would lose them.
  q.links.insert(q.links.end(), std::make_move_iterator(kept.begin()),
                 std::make_move_iterator(kept.end()));
}

std::vector<PendingLink> pending() {
  Queue& q = queue();
  const std::lock_guard lock(q.mutex);
  return q.links;
}

void clear_pending() {
  Queue& q = queue();
  const std::lock_guard lock(q.mutex);
  q.links.clear();
}

}  // namespace speaker_diarization::links
