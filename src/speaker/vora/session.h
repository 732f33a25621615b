// One stream through the optional noise-cancel runtime (runtime.h): samples go
// in at the stream's rate, whole processed frames come out, clamped to [-1, 1];
// samples short of a frame wait for the next call. process_stt_chunks further
// regroups the output into the 512-sample chunks of transcription.
//
// create() answers nothing when the runtime is switched off (BRISVALE_VORA set
// to 0, no, off or false, in any case, blanks around ignored), missing, or
// refuses the session; callers then pass audio through unchanged, and nothing
// is logged. A session belongs to one thread at a time; it has no locks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "speaker/vora/runtime.h"

namespace speaker::vora {

inline constexpr float default_atten_lim_db = 100.0f;
inline constexpr std::size_t stt_chunk_samples = 512;

// Whether BRISVALE_VORA leaves the runtime on.
bool enabled(const core::env::Env& env);

// BRISVALE_VORA_ATTEN_LIM_DB as a decimal number (no trimming), else 100.
float atten_lim_db(const core::env::Env& env);

class VoraSession {
 public:
  // new: for the process's runtime, found from the running program.
  static std::unique_ptr<VoraSession> create(std::uint32_t sample_rate, std::string_view label);
  // The same with the given search start and slot.
  static std::unique_ptr<VoraSession> create(std::uint32_t sample_rate, std::string_view label,
                                             const Locator& locator, RuntimeSlot& slot);
  ~VoraSession();
  VoraSession(const VoraSession&) = delete;
  VoraSession& operator=(const VoraSession&) = delete;

  // Appends every frame completed by `samples` to `out`.
  void process_into(std::span<const float> samples, std::deque<float>& out);
  // The frames completed by `samples`, possibly none.
  std::vector<float> process(std::span<const float> samples);
  // 16 kHz samples in; the complete 512-sample processed chunks now available.
  std::vector<std::vector<float>> process_stt_chunks(std::span<const float> samples);
  // Forgets waiting input and output and resets the runtime's session.
  void reset();

  std::size_t frame_length() const { return frame_length_; }
  std::string_view label() const { return label_; }

 private:
  VoraSession(std::shared_ptr<Runtime> runtime, void* session, std::size_t frame_length,
              std::string_view label);
  template <class Sink>
  void run_frames(std::span<const float> samples, Sink&& sink);

  std::shared_ptr<Runtime> runtime_;
  void* session_;
  std::size_t frame_length_;
  std::string label_;
  std::deque<float> input_;
  std::deque<float> stt_output_;
  std::vector<float> frame_in_;
  std::vector<float> frame_out_;
};

// Creates a 16 kHz session labelled "prewarm" and drops it, so the runtime is
// loaded before the first capture.
void prewarm();

}  // namespace speaker::vora
