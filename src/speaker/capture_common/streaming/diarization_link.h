// The one road from audio capture to speaker diarization: the tap that offers
// each tagged 16 kHz chunk to the diarization queue, and the start of a
// diarization session for one system-audio capture (its guard ends the session
// when dropped). The diarization service installs both at start-up; until
// then a tap does nothing and a session guard is empty, as when no session is
// active.
//
// Threads: install() and the calls may run on any thread; tap() must never
// block or fail (it runs on capture tasks), and whatever is installed must
// honour that. A call uses the link installed when it starts.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace speaker::capture_common::diarization_link {

struct Link {
  // speaker_diarization::tap: the chunk's 16 kHz mono samples, its speech flag
  // and its audio-clock time in milliseconds.
  std::function<void(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms)> tap;
  // speaker_diarization::DiarizationSession::start; the session closes when
  // the last holder drops the returned guard.
  std::function<std::shared_ptr<void>()> start_session;
};

// Replaces the process's link; empty members do nothing.
void install(Link link);

void tap(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms);
std::shared_ptr<void> start_session();

}  // namespace speaker::capture_common::diarization_link
