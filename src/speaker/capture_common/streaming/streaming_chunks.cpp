#include "speaker/capture_common/streaming/streaming_chunks.h"

#include <utility>

#include "speaker/audio_dsp/resample.h"
#include "speaker/capture_common/streaming/diarization_link.h"

namespace speaker::capture_common {
namespace {

using Chunks = std::vector<std::vector<float>>;

Chunks through_noise_cancel(Chunks chunks, speaker::vora::VoraSession* session) {
  if (session == nullptr) return chunks;
  Chunks out;
  for (const std::vector<float>& chunk : chunks) {
    for (std::vector<float>& processed : session->process_stt_chunks(chunk)) {
      out.push_back(std::move(processed));
    }
  }
  return out;
}

Chunks deliver(const audio_dsp::SendSpeaker& send, Chunks chunks, const StreamingStages& stages,
               std::optional<bool> speech, std::uint64_t timestamp_ms) {
  std::uint64_t ts = timestamp_ms;
  for (const std::vector<float>& chunk : chunks) {
    std::optional<bool> state;
    bool tapped = false;
    if (speech.has_value()) {
      state = tapped = *speech;
    } else if (stages.tagger != nullptr) {
      state = tapped = stages.tagger->tag_16k(chunk);
    }
    // An empty chunk cannot be sent ("Empty 16k audio buffer"); it is still tapped.
    (void)audio_dsp::emit_16k_pcm(send, chunk, state, ts);
    diarization_link::tap(chunk, tapped, ts);
    ts += chunk_ms;
  }
  return chunks;
}

}  // namespace

std::vector<std::vector<float>> emit_streaming_chunks(
    const audio_dsp::SendSpeaker& send, std::uint32_t source_rate, std::span<const float> samples,
    const StreamingStages& stages, std::optional<bool> speech, std::uint64_t timestamp_ms) {
  Chunks chunks;
  if (stages.denoiser != nullptr) {
    chunks = stages.denoiser->process_source_chunk(samples);
  } else {
    chunks.push_back(audio_dsp::resample_to_16k(samples, source_rate));
  }
  chunks = through_noise_cancel(std::move(chunks), stages.noise_cancel);
  return deliver(send, std::move(chunks), stages, speech, timestamp_ms);
}

std::vector<std::vector<float>> flush_streaming_chunks(
    const audio_dsp::SendSpeaker& send, std::uint32_t source_rate, std::span<const float> samples,
    const StreamingStages& stages, std::optional<bool> speech, std::uint64_t timestamp_ms) {
  Chunks chunks;
  if (stages.denoiser != nullptr) {
    chunks = stages.denoiser->process_source_chunk(samples);
    for (std::vector<float>& rest : stages.denoiser->flush()) chunks.push_back(std::move(rest));
  } else {
    chunks.push_back(audio_dsp::resample_to_16k(samples, source_rate));
  }
  if (stages.noise_cancel != nullptr) {
    chunks = through_noise_cancel(std::move(chunks), stages.noise_cancel);
    stages.noise_cancel->reset();
  }
  return deliver(send, std::move(chunks), stages, speech, timestamp_ms);
}

}  // namespace speaker::capture_common
