// The interface's two diarization commands. set_diarization_meeting_id tells
// diarization which meeting card is being recorded and from which voice number
// its new voices start (one past the highest voice id the meeting already
// uses, so a resumed meeting never reuses one); reconcile_diarization_links
// settles the queued links for good (links.h).
//
// Both are asynchronous; their database work runs on the blocking pool. They
// reach the application and the service through the State that start-up
// registers with the router.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "speaker_diarization/service.h"

namespace speaker_diarization::commands {

struct State {
  AppHandle handle;
  // The service whose meeting and voice number the commands change; null: the
  // process's.
  DiarizationService* service = nullptr;
};

// The first free voice number of the meeting, 1 when it cannot be read.
std::uint32_t first_free_voice(const AppHandle& handle, const std::string& meeting_id);

// Logs and applies a meeting change with its first free voice number `n`.
void apply_meeting(DiarizationService& service, std::optional<std::string> meeting_id,
                   std::uint32_t n);

boost::asio::awaitable<void> set_diarization_meeting_id(std::shared_ptr<State> state,
                                                        std::optional<std::string> meeting_id);
boost::asio::awaitable<Status> reconcile_diarization_links(std::shared_ptr<State> state);

}  // namespace speaker_diarization::commands
