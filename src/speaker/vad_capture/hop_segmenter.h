// The segment rule of speech-segment capture: hops of `hop_size` samples are
// loud when their RMS is above `sensitivity_rms` or their peak above
// `peak_threshold`. The first loud hop opens a segment ("speech-start"; the
// pre-roll of quiet hops goes first); `silence_chunks` quiet hops in a row close
// it: kept when it had `min_speech_chunks` loud hops (trailing quiet trimmed to
// 150 ms, "speech-detected" as a base64 WAV at the capture rate, levelled to
// 0.1, or nothing at all when nobody would receive it), else "speech-discarded".
// A segment past 30 s is sent at once.
//
// Owned by one capture task; pure apart from the events it emits.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "speaker/audio_state/vad_config.h"
#include "speaker/continuous_capture/continuous/segmenter.h"

namespace speaker::vad_capture {

class HopSegmenter {
 public:
  HopSegmenter(const audio_state::VadConfig& config, std::uint32_t sample_rate,
               continuous_capture::continuous::EmitEvent emit,
               continuous_capture::continuous::IsHeard heard = {});

  // One whole hop.
  void process_hop(std::span<const float> hop);

  bool in_speech() const { return in_speech_; }
  std::uint64_t loud_hops() const { return loud_hops_; }
  std::uint64_t quiet_hops() const { return quiet_hops_; }
  std::size_t segment_size() const { return segment_.size(); }
  std::size_t pre_roll_size() const { return pre_roll_.size(); }

  // The samples cut from the end of a closing segment: quiet hops beyond the
  // 150 ms kept, none when that would remove the whole segment.
  static std::size_t trailing_trim(std::uint64_t quiet_hops, std::uint64_t hop_size,
                                   std::uint32_t sample_rate, std::size_t segment_length);

 private:
  void send(std::vector<float> samples, bool report_encoding_error);

  audio_state::VadConfig config_;
  std::uint32_t sample_rate_;
  continuous_capture::continuous::EmitEvent emit_;
  continuous_capture::continuous::IsHeard heard_;
  std::deque<float> pre_roll_;
  std::vector<float> segment_;
  bool in_speech_ = false;
  std::uint64_t loud_hops_ = 0;
  std::uint64_t quiet_hops_ = 0;
  std::size_t max_segment_;
};

}  // namespace speaker::vad_capture
