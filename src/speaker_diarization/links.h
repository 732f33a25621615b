// Links from a meeting's voices (R1, R2, ...) to known people. A link is
// written at once when the meeting card exists; a card that does not exist yet
// ("Conversation not found") queues the link in a process-wide list, which the
// worker retries every 2 s and the interface settles with a final pass
// (reconcile_diarization_links), dropping what still cannot be written.
//
// Blocking database I/O: link_or_queue and reconcile run on the worker thread
// or a blocking-pool worker. The queue's mutex is held only to take, filter or
// append entries, never during a write, so two passes may run at once; each
// link taken out is handled by one pass only. Every outcome is logged.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "speaker_diarization/service.h"

namespace speaker_diarization::links {

// The exact error of a link whose meeting card does not exist yet.
inline constexpr std::string_view conversation_missing = "Conversation not found";

struct PendingLink {
  std::string conversation_id;
  std::string speaker_id;
  std::string cluster_id;
  std::uint32_t attempts = 1;
};

// One write on a fresh keyed connection of the signed-in user.
Status try_link(const AppHandle& handle, const PendingLink& link);

// Writes the link, or queues it (replacing a queued link of the same meeting
// and voice) when the card is missing; other failures are logged and dropped.
void link_or_queue(const AppHandle& handle, std::string_view conversation_id,
                   std::string_view speaker_id, std::string_view cluster_id);

bool has_pending();

// Takes the whole queue and tries each link once. A missing card keeps the link
// for the next pass unless `final`; everything else ends it.
void reconcile(const AppHandle& handle, bool final);

// A copy of the queue, oldest first (tests and diagnostics).
std::vector<PendingLink> pending();
// Empties the queue (tests).
void clear_pending();

}  // namespace speaker_diarization::links
