/*
 * Gathers samples push by push and answers each push either with the seconds held so far or with
 * the whole window, which the buffer then gives up. A base64 chunk is preprocessed first and then
 * takes the same path as ready samples, so the stale check, append and drain exist once. The free
 * functions forward to one process-wide instance.
 */
#include "speaker_verification/audio_buffer.h"

#include <chrono>

#include "logging/logging.h"
#include "speaker_verification/preprocessing.h"

namespace speaker_verification::audio_buffer {

Result<PushOutcome> RollingBuffer::push_audio_chunk(std::string_view base64_wav) {
  BV_ASSIGN_OR_RETURN(std::vector<float> samples,
                      preprocessing::AudioPreprocessor::preprocess_audio(base64_wav));
  return push_samples(std::move(samples));
}

PushOutcome RollingBuffer::push_samples(std::vector<float> samples) {
  std::lock_guard lock(buffer_mutex_);
  const core::clock::MonoTime now = clock_.monotonic_now();
  // The first push sets its own time as the last push, so its gap is 0 and nothing counts as
  // stale.
  if (!state_) {
    state_.emplace();
    state_->samples.reserve(first_reservation);
    state_->last_push_at = now;
  }
  const auto gap =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - state_->last_push_at);
  // The gap is in whole milliseconds and the test is strict: 10,000 keeps the samples, 10,001
  // drops them.
  if (gap.count() > stale_gap_ms && !state_->samples.empty()) {
    logging::write("[AudioBuffer] Stale buffer reset ({} samples dropped after >{}ms gap)",
                   state_->samples.size(), stale_gap_ms);
    state_->samples.clear();
  }
  state_->samples.insert(state_->samples.end(), samples.begin(), samples.end());
  state_->last_push_at = now;
  const std::size_t total = state_->samples.size();
  const float seconds = static_cast<float>(total) / 16000.0f;
  // A drain takes everything, not just 80,000: 79,000 held plus 3,000 pushed hands out 82,000
  // samples.
  if (total < ready_samples) {
    logging::write("[AudioBuffer] Buffering: {} samples ({:.2f}s / 5.00s)", total, seconds);
    return Buffering{seconds};
  }
  std::vector<float> drained = std::exchange(state_->samples, {});
  logging::write("[AudioBuffer] Ready: {} samples ({:.2f}s) drained for verification", total,
                 seconds);
  {
    std::lock_guard drained_lock(drained_mutex_);
    // Copied, not moved, because the caller still receives the same samples below.
    last_drained_ = drained;
  }
  return Ready{std::move(drained)};
}

std::optional<std::vector<float>> RollingBuffer::take_last_drained() {
  std::lock_guard lock(drained_mutex_);
  return std::exchange(last_drained_, std::nullopt);
}

void RollingBuffer::reset() {
  std::lock_guard lock(buffer_mutex_);
  if (state_ && !state_->samples.empty()) {
    logging::write("[AudioBuffer] Explicit reset ({} samples dropped)", state_->samples.size());
    state_->samples.clear();
  }
  std::lock_guard drained_lock(drained_mutex_);
  if (last_drained_) {
    logging::write("[AudioBuffer] Last-drained cache cleared on reset");
    last_drained_.reset();
  }
}

RollingBuffer& process_buffer() {
  static RollingBuffer buffer;
  return buffer;
}

Result<PushOutcome> push_audio_chunk(std::string_view base64_wav) {
  return process_buffer().push_audio_chunk(base64_wav);
}

std::optional<std::vector<float>> take_last_drained() {
  return process_buffer().take_last_drained();
}

}  // namespace speaker_verification::audio_buffer
