// The speaker-embedding extractor: 16 kHz speech → 80-bin log-mel features →
// the TitaNet-Large ONNX model → a 192-value, unit-length voiceprint vector.
// It is the one producer of the vectors the known-people store, the prototypes,
// the matcher and the cohort scoring compare ("titanet_large_embs_v2").
//
// One model session per process (process_embedding()), loaded once by init()
// and never replaced. At most two extract calls are admitted at once; the
// inference itself is serialised by the session lock, which a waiting call
// tries five times with 10, 20, 40 and 80 ms pauses on the injected clock.
// An exception inside the locked section becomes an error text and the lock is
// released, so one failed run never disables later ones.
//
// Threads: any thread; calls block for the inference (keep them on the
// blocking pool or the diarization worker). Counters are sequentially
// consistent atomics. Errors are the texts listed with each step.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "platform/onnx/failed_load.h"

namespace platform::onnx {
class Session;
}  // namespace platform::onnx

namespace speaker_verification::embedding {

inline constexpr std::size_t embedding_dim = 192;
inline constexpr std::size_t max_concurrent_calls = 2;
inline constexpr int lock_attempts = 5;
inline constexpr std::size_t min_samples = 80'000;
inline constexpr const char* model_file_name = "titanet_large.onnx";

class SpeakerEmbedding {
 public:
  explicit SpeakerEmbedding(const core::clock::Clock& clock = core::clock::system_clock());
  ~SpeakerEmbedding();
  SpeakerEmbedding(const SpeakerEmbedding&) = delete;
  SpeakerEmbedding& operator=(const SpeakerEmbedding&) = delete;

  // Loads the model at `path` unless one is loaded already (then succeeds at
  // once). A file that failed to load is not read again until it changes: the
  // same unchanged file answers the same error at once.
  Status init(const std::string& path);
  bool is_loaded() const;

  Result<std::vector<float>> extract_from_samples(std::span<const float> samples);
  Result<std::vector<float>> extract_from_base64(std::string_view base64_wav);

  // v / |v|, or 192 zeros when |v| is below the float epsilon.
  static std::vector<float> l2_normalize(std::span<const float> values);

  std::uint64_t total_calls() const { return calls_.load(); }
  std::uint64_t concurrent_calls() const { return concurrent_.load(); }
  std::uint64_t error_count() const { return errors_.load(); }

  // Test seam: runs inside the session lock, before the features are made.
  void set_locked_hook(std::function<void()> hook);

 private:
  struct Loaded;
  std::shared_ptr<const Loaded> loaded() const;
  Result<std::vector<float>> run_locked(const Loaded& loaded, std::span<const float> samples);

  const core::clock::Clock& clock_;
  mutable std::mutex cell_mutex_;
  std::shared_ptr<const Loaded> loaded_;  // guarded by cell_mutex_; set once
  std::mutex session_mutex_;              // held for each inference
  std::function<void()> locked_hook_;     // guarded by cell_mutex_
  std::atomic<std::uint64_t> calls_{0};
  std::atomic<std::uint64_t> concurrent_{0};
  std::atomic<std::uint64_t> errors_{0};
  platform::onnx::FailedLoad failed_;  // the file that last failed to load
};

// The process's extractor (SPEAKER_SESSION and its counters).
SpeakerEmbedding& process_embedding();

}  // namespace speaker_verification::embedding
