/*
 * Sorts a stream of hops into speech segments by measuring each one and routing it by loudness and
 * by whether a segment is open. Loud hops open or extend the segment, quiet hops extend an open
 * one until enough of them close it, and quiet hops outside speech go to the pre-roll. A segment
 * that closes on silence passes through trailing_trim and then send, while one that grows too long
 * goes straight to send. State carries over between calls, so hops must arrive in capture order.
 */
#include "speaker/vad_capture/hop_segmenter.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "speaker/audio_dsp/level.h"
#include "speaker/audio_dsp/wav.h"

namespace speaker::vad_capture {

namespace {
constexpr float kSegmentLevel = 0.1f;
}

HopSegmenter::HopSegmenter(const audio_state::VadConfig& config, std::uint32_t sample_rate,
                           continuous_capture::continuous::EmitEvent emit,
                           continuous_capture::continuous::IsHeard heard)
    : config_(config),
      sample_rate_(sample_rate),
      emit_(std::move(emit)),
      heard_(std::move(heard)),
      max_segment_(static_cast<std::size_t>(sample_rate) * 30) {}

std::size_t HopSegmenter::trailing_trim(std::uint64_t quiet_hops, std::uint64_t hop_size,
                                        std::uint32_t sample_rate, std::size_t segment_length) {
  // At 16000 Hz with hops of 1024, 20 quiet hops make 20480 samples; 2400 are kept and 18080
  // trimmed, unless the segment has 18080 samples or fewer, when nothing is trimmed.
  const std::uint64_t quiet = quiet_hops * hop_size;
  const std::uint64_t kept = static_cast<std::uint64_t>(sample_rate) * 15 / 100;
  const std::uint64_t trim = quiet > kept ? quiet - kept : 0;
  return trim < segment_length ? static_cast<std::size_t>(trim) : 0;
}

void HopSegmenter::send(std::vector<float> samples, bool report_encoding_error) {
  using continuous_capture::continuous::speech_detected_event;
  // Asked before levelling and encoding, so an unheard segment costs neither. An empty heard_
  // counts as heard.
  if (heard_ && !heard_(speech_detected_event)) return;
  const auto levelled = audio_dsp::normalize_audio_level(samples, kSegmentLevel);
  const Result<std::string> wav = audio_dsp::samples_to_wav_b64(sample_rate_, levelled);
  if (wav) {
    emit_(speech_detected_event, core::json::write(*wav));
  } else if (report_encoding_error) {
    emit_("audio-encoding-error", core::json::write(std::string("Failed to encode speech")));
  }
}

void HopSegmenter::process_hop(std::span<const float> hop) {
  double squares = 0.0;
  float peak = 0.0f;
  for (const float x : hop) {
    squares += static_cast<double>(x) * x;
    peak = std::max(peak, std::abs(x));
  }
  const double rms = hop.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(hop.size()));
  const bool loud = rms > config_.sensitivity_rms || peak > config_.peak_threshold;
  if (loud) {
    if (!in_speech_) {
      in_speech_ = true;
      loud_hops_ = 0;
      segment_.assign(pre_roll_.begin(), pre_roll_.end());
      pre_roll_.clear();
      emit_("speech-start", "null");
    }
    ++loud_hops_;
    segment_.insert(segment_.end(), hop.begin(), hop.end());
    quiet_hops_ = 0;
    // Tested on loud hops alone. If the next hop is loud too, it opens a new segment with an empty
    // pre-roll and a second "speech-start".
    if (segment_.size() > max_segment_) {
      send(std::move(segment_), false);
      segment_.clear();
      in_speech_ = false;
      loud_hops_ = 0;
    }
    return;
  }
  if (in_speech_) {
    ++quiet_hops_;
    segment_.insert(segment_.end(), hop.begin(), hop.end());
    if (quiet_hops_ >= config_.silence_chunks) {
      // loud_hops_ counts every loud hop since the segment opened, in a row or not; the pre-roll
      // does not count.
      if (loud_hops_ >= config_.min_speech_chunks && !segment_.empty()) {
        const std::size_t trim =
            trailing_trim(quiet_hops_, config_.hop_size, sample_rate_, segment_.size());
        segment_.resize(segment_.size() - trim);
        send(std::move(segment_), true);
      } else {
        emit_("speech-discarded",
              core::json::write(std::string("Audio too short (likely background noise)")));
      }
      segment_.clear();
      in_speech_ = false;
      loud_hops_ = 0;
      quiet_hops_ = 0;
    }
    return;
  }
  pre_roll_.insert(pre_roll_.end(), hop.begin(), hop.end());
  const std::size_t keep = static_cast<std::size_t>(config_.hop_size * config_.pre_speech_chunks);
  // Drops the oldest samples first, so what stays is the audio just before the next loud hop.
  if (pre_roll_.size() > keep)
    pre_roll_.erase(pre_roll_.begin(),
                    pre_roll_.begin() + static_cast<std::ptrdiff_t>(pre_roll_.size() - keep));
}

}  // namespace speaker::vad_capture
