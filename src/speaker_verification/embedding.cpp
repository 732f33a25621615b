/*
 * Turns speech audio into a unit-length embedding vector by running an ONNX model. A base64 WAV is
 * decoded, parsed and preprocessed to float samples, which become mel features, then the model's
 * input tensor, and the chosen output is checked for size and normalized. Extraction fails until
 * init has published a session. The published session pointer is guarded by cell_mutex_, inference
 * runs one call at a time under session_mutex_, and an atomic counter turns callers away before
 * they queue for that lock.
 */
#include "speaker_verification/embedding.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <variant>

#include "core/encoding.h"
#include "core/whole_file.h"
#include "logging/logging.h"
#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"
#include "speaker_verification/mel_features.h"
#include "speaker_verification/preprocessing.h"
#include "speaker_verification/wav_reader.h"

namespace speaker_verification::embedding {

// Published as a shared pointer to const and not changed afterwards, so an extraction that copied
// the pointer can use it without cell_mutex_. The order of inputs matters: run_locked feeds the
// features to the first name and the frame count to the second.
struct SpeakerEmbedding::Loaded {
  std::unique_ptr<platform::onnx::Session> session;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

namespace {

// Gives the admission slot back on every path.
class Admission {
 public:
  // Takes over a slot the caller has already counted; it does not add one itself. Building it
  // without that earlier increment would make the unsigned counter wrap below zero on destruction.
  explicit Admission(std::atomic<std::uint64_t>& counter) : counter_(counter) {}
  ~Admission() { counter_.fetch_sub(1); }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

 private:
  std::atomic<std::uint64_t>& counter_;
};

// NaN samples are left out of every figure except the sample count. The variance needs the
// finished mean, hence the second pass. With nothing counted the divisor becomes 1, so mean and
// deviation print as 0 while min and max stay at plus and minus infinity.
void log_audio_stats(std::span<const float> samples) {
  if (!logging::enabled()) return;
  double sum = 0, squares = 0;
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  std::size_t counted = 0;
  for (const float x : samples) {
    if (std::isnan(x)) continue;
    ++counted;
    sum += x;
    squares += static_cast<double>(x) * x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  const double n = counted ? static_cast<double>(counted) : 1.0;
  const double mean = sum / n;
  double var = 0;
  for (const float x : samples) {
    if (!std::isnan(x)) var += (x - mean) * (x - mean);
  }
  logging::write(
      "[Audio Stats] samples={}, mean={:.6f}, std={:.6f}, min={:.4f}, max={:.4f}, energy={:.6f}",
      samples.size(), mean, std::sqrt(var / n), lo, hi, squares / n);
}

std::vector<std::string> quoted_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(fmt::format("\"{}\"", n));
  return out;
}

}  // namespace

SpeakerEmbedding::SpeakerEmbedding(const core::clock::Clock& clock) : clock_(clock) {}
SpeakerEmbedding::~SpeakerEmbedding() = default;

// Holds the mutex only long enough to copy the pointer. The copy keeps the session alive for as
// long as the caller needs it.
std::shared_ptr<const SpeakerEmbedding::Loaded> SpeakerEmbedding::loaded() const {
  std::lock_guard lock(cell_mutex_);
  return loaded_;
}

bool SpeakerEmbedding::is_loaded() const { return loaded() != nullptr; }

// The hook runs inside run_locked, once the session lock is held and before the samples are
// checked. A call that has already copied the previous hook still runs that one.
void SpeakerEmbedding::set_locked_hook(std::function<void()> hook) {
  std::lock_guard lock(cell_mutex_);
  locked_hook_ = std::move(hook);
}

// Returns success at once when a session is already present, whatever path is given. The slow
// loading happens without a lock, so two threads may both load; the last step decides whose
// session is kept.
Status SpeakerEmbedding::init(const std::string& path) {
  if (is_loaded()) return {};
  const std::optional<platform::onnx::FileIdentity> identity = platform::onnx::identify(path);
  if (!identity) {
    return error(fmt::format(
        "TitaNet model not found at \"{}\". Download {} with resources/models/download.sh of "
        "the source tree (it installs into .deps/models)",
        path, model_file_name));
  }
  // The same unchanged file failed before: its error, without reading it again.
  if (auto failed = failed_.recall(path, *identity)) return error(std::move(*failed));
  // For failures blamed on the file itself, which are remembered against its identity. Runtime
  // failures and other session errors use plain error() instead, so a later init tries them again.
  const auto file_fault = [&](std::string text) -> Status {
    failed_.remember(path, *identity, text);
    return error(std::move(text));
  };
  auto bytes = core::whole_file::read(path);
  if (!bytes.has_value()) {
    return file_fault(fmt::format("Failed to read TitaNet model file: {}",
                                  core::whole_file::error_text(bytes.error())));
  }
  auto runtime = platform::onnx::Runtime::shared();
  if (!runtime.has_value()) {
    return error(fmt::format("Failed to load TitaNet model: {}", runtime.error()));
  }
  // Extractions use the session one at a time, so these two threads serve a single inference.
  // Without spinning, idle workers block instead of burning processor time between calls.
  auto session = platform::onnx::Session::create(
      *runtime, std::as_bytes(std::span<const char>(*bytes)),
      {.intra_op_threads = 2, .inter_op_threads = 1, .allow_spinning = false});
  if (!session.has_value()) {
    if (session.error().stage == platform::onnx::SessionStage::load_model) {
      return file_fault(fmt::format("Failed to load TitaNet model: {}", session.error().message));
    }
    return error(session.error().message);
  }
  failed_.forget();
  auto fresh = std::make_shared<Loaded>();
  fresh->session = std::move(*session);
  for (const auto& info : fresh->session->inputs()) fresh->inputs.push_back(info.name);
  for (const auto& info : fresh->session->outputs()) fresh->outputs.push_back(info.name);
  logging::write("[TitaNet] Model loaded successfully");
  for (const auto& name : fresh->inputs) logging::write("[TitaNet] Input: '{}'", name);
  for (const auto& name : fresh->outputs) logging::write("[TitaNet] Output: '{}'", name);
  // Taken only now, so callers of loaded() never wait for the file read or the session creation.
  std::lock_guard lock(cell_mutex_);
  if (!loaded_) loaded_ = std::move(fresh);  // a session loaded meanwhile wins; ours is dropped
  return {};
}

// Example: {3, 4} gives a sum of 25 and a norm of 5, hence {0.6, 0.8}. A norm below float epsilon,
// about 1.2e-7, yields zeros of the same length instead of a division by almost nothing; empty
// input gives an empty result.
std::vector<float> SpeakerEmbedding::l2_normalize(std::span<const float> values) {
  float sum = 0.0f;
  for (const float v : values) sum += v * v;
  const float norm = std::sqrt(sum);
  if (norm < std::numeric_limits<float>::epsilon()) return std::vector<float>(values.size(), 0.0f);
  std::vector<float> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i] / norm;
  return out;
}

Result<std::vector<float>> SpeakerEmbedding::extract_from_samples(std::span<const float> samples) {
  const std::uint64_t previous_calls = calls_.fetch_add(1);
  const std::uint64_t previous_concurrent = concurrent_.fetch_add(1);
  logging::write("[TitaNet] 📊 Stats: Total calls: {}, Concurrent: {}, Max allowed: {}",
                 previous_calls, previous_concurrent, max_concurrent_calls);
  // The counter is raised before the comparison, so two racing callers cannot both take the last
  // slot. The value seen is the number already inside: with a limit of 3, callers seeing 0, 1 or 2
  // pass and one seeing 3 is refused. No Admission exists yet, so the slot is returned by hand. A
  // refusal counts in calls_ but not in errors_.
  if (previous_concurrent >= max_concurrent_calls) {
    concurrent_.fetch_sub(1);
    logging::write("[TitaNet] ⚠️  Too many concurrent calls ({}), rejecting request",
                   previous_concurrent);
    return error(fmt::format("Too many concurrent speaker embedding calls ({}), please try again",
                             previous_concurrent));
  }
  // The lambda bounds the lifetime of the slot and the session lock. Both are released before the
  // outcome is logged, so the concurrency figure printed on success no longer includes this call.
  Result<std::vector<float>> result = [&]() -> Result<std::vector<float>> {
    Admission admitted(concurrent_);
    const std::shared_ptr<const Loaded> session = loaded();
    if (!session) return error("Speaker verification not initialized");
    std::unique_lock lock(session_mutex_, std::defer_lock);
    for (int attempt = 1; attempt <= lock_attempts; ++attempt) {
      if (lock.try_lock()) break;
      if (attempt == lock_attempts) {
        logging::write("[TitaNet] Failed to acquire session lock after {} attempts", lock_attempts);
        return error(
            "Failed to acquire speaker session lock - possible deadlock or high contention");
      }
      // The wait doubles from 10 ms: 10, 20, 40 and so on. The last attempt returns before
      // reaching this, so four attempts would wait 70 ms in total.
      const int delay_ms = 10 << (attempt - 1);
      clock_.sleep_for(std::chrono::milliseconds(delay_ms));
      logging::write("[TitaNet] Lock contention, attempt {} (delay: {}ms)", attempt, delay_ms);
    }
    logging::write("[TitaNet] Acquired session lock successfully");
    // Exceptions become error results here, so they pass through the same error counting and
    // logging below as ordinary failures.
    try {
      return run_locked(*session, samples);
    } catch (const std::exception& e) {
      return error(fmt::format("ONNX inference failed: {}", e.what()));
    } catch (...) {
      return error("ONNX inference failed: unknown exception");
    }
  }();
  if (!result.has_value()) {
    const std::uint64_t before = errors_.fetch_add(1);
    logging::write("[TitaNet] ❌ Failed ({} errors total): {}", before, result.error());
  } else {
    logging::write("[TitaNet] ✅ Success - concurrent calls: {}", concurrent_.load());
  }
  return result;
}

// The caller must hold session_mutex_ throughout.
Result<std::vector<float>> SpeakerEmbedding::run_locked(const Loaded& loaded,
                                                        std::span<const float> samples) {
  std::function<void()> hook;
  {
    // The hook is copied under the mutex but called after its release, so it may block or call
    // is_loaded() without deadlocking on cell_mutex_.
    std::lock_guard lock(cell_mutex_);
    hook = locked_hook_;
  }
  if (hook) hook();
  const std::size_t n = samples.size();
  // The message converts the count at 16 kHz: 48000 samples print as 3.0s.
  if (n < min_samples) {
    return error(
        fmt::format("Audio too short. Minimum {} seconds required, got {} samples ({:.1f}s)", 5, n,
                    static_cast<float>(n) / 16000.0f));
  }
  log_audio_stats(samples);
  auto features = features::extract_mel_tensor(samples, features::titanet_config());
  if (!features.has_value()) {
    return error(fmt::format("Failed to extract mel features: {}", features.error()));
  }
  if (features->frames == 0) return error("No mel features extracted");
  const std::size_t frames = features->frames;
  const std::size_t mels = features->n_mels;
  logging::write("[TitaNet] Mel features: {} frames x {} mels", frames, mels);
  const std::vector<float>& input = features->values;
  // A batch of one, with a row of frames per mel band. Swapping the last two sizes would keep the
  // element count but scramble what the model reads.
  const std::array<std::int64_t, 3> shape{1, static_cast<std::int64_t>(mels),
                                          static_cast<std::int64_t>(frames)};
  logging::write("[TitaNet] Input tensor shape: [1, {}, {}]", mels, frames);
  // Counted in feature frames, not audio samples. The tensor's data span points at this array, so
  // it must outlive the run call.
  const std::array<std::int64_t, 1> length{static_cast<std::int64_t>(frames)};
  const std::array<std::int64_t, 1> length_shape{1};
  logging::write("[TitaNet] Model inputs: [{}]", fmt::join(quoted_names(loaded.inputs), ", "));
  logging::write("[TitaNet] Model outputs: [{}]", fmt::join(quoted_names(loaded.outputs), ", "));
  std::vector<platform::onnx::InputTensor> inputs;
  const std::string_view feature_name =
      loaded.inputs.empty() ? std::string_view("input") : std::string_view(loaded.inputs[0]);
  inputs.push_back({.name = feature_name, .shape = shape, .data = std::span<const float>(input)});
  // A model with a single input gets the features alone; inputs past the second are not supplied.
  if (loaded.inputs.size() >= 2) {
    inputs.push_back({.name = loaded.inputs[1],
                      .shape = length_shape,
                      .data = std::span<const std::int64_t>(length)});
  }
  logging::write("[TitaNet] Running inference...");
  auto outputs = loaded.session->run(inputs);
  if (!outputs.has_value()) {
    logging::write("[TitaNet] ONNX inference FAILED: {}", outputs.error());
    return error(fmt::format("ONNX inference failed: {}", outputs.error()));
  }
  logging::write("[TitaNet] Inference successful, extracting output...");
  // The embedding output: "embs" by name, else the first name holding "emb".
  const std::string* chosen = nullptr;
  // The exact name is searched through the whole list first, so "embs" wins even when another name
  // containing "emb" precedes it.
  for (const auto& name : loaded.outputs) {
    if (name == "embs") {
      chosen = &name;
      break;
    }
  }
  if (!chosen) {
    for (const auto& name : loaded.outputs) {
      std::string lower = name;
      // Lowercasing lets a name such as "Speaker_EMB" match. The unsigned char parameter matters
      // because tolower is undefined for negative values other than EOF.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower.find("emb") != std::string::npos) {
        chosen = &name;
        break;
      }
    }
  }
  if (!chosen) {
    return error(fmt::format(
        "speaker model exposes no embedding output (outputs: [{}]); refusing to fall back to a "
        "classification head",
        fmt::join(quoted_names(loaded.outputs), ", ")));
  }
  // Found by name, so the result does not depend on the order in which run returns its outputs.
  const platform::onnx::Tensor* tensor = nullptr;
  for (const auto& out : *outputs) {
    if (out.name == *chosen) tensor = &out;
  }
  if (!tensor) return error(fmt::format("No output '{}' from model", *chosen));
  // Gives null for any other element type instead of throwing.
  const auto* values = std::get_if<std::vector<float>>(&tensor->data);
  if (!values) return error("Failed to extract tensor: the output is not a float tensor");
  if (values->empty()) return error("Empty embedding extracted from model");
  logging::write("[TitaNet] Embedding from output '{}': dimension {}", *chosen, values->size());
  if (values->size() != embedding_dim) {
    return error(fmt::format(
        "speaker embedding has {} dims but {} expected (output '{}') — refusing to store an "
        "incomparable vector",
        values->size(), embedding_dim, *chosen));
  }
  // With unit length, the dot product of two embeddings equals their cosine similarity.
  return l2_normalize(*values);
}

// Failures up to and including preprocessing return before extract_from_samples, so they take no
// slot and appear in neither calls_ nor errors_.
Result<std::vector<float>> SpeakerEmbedding::extract_from_base64(std::string_view base64_wav) {
  auto bytes = core::encoding::base64_decode(base64_wav);
  if (!bytes.has_value()) {
    return error(fmt::format("Failed to decode base64 audio: {}", bytes.error()));
  }
  auto wav = wav::parse(*bytes);
  if (!wav.has_value()) return error(fmt::format("Failed to parse WAV file: {}", wav.error()));
  logging::write("[WAV Parse] sample_rate={}, channels={}, bits={}, format={}", wav->sample_rate,
                 wav->channels, wav->bits_per_sample, wav::format_name(wav->format));
  const std::size_t count = wav->sample_count();
  logging::write("[WAV Parse] Extracted {} samples", count);
  if (count == 0) return error("No audio samples found");
  if (logging::enabled()) {
    // The interleaved samples are decoded apart only for these figures.
    std::vector<float> samples(count);
    wav::decode(*wav, samples.data());
    double sum = 0;
    // Reading the first sample relies on the zero-count check above.
    float lo = samples.front(), hi = samples.front();
    for (const float x : samples) {
      sum += x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    logging::write("[WAV Parse] Raw audio stats: mean={:.6f}, min={:.4f}, max={:.4f}",
                   sum / static_cast<double>(count), lo, hi);
  }
  BV_ASSIGN_OR_RETURN(std::vector<float> audio,
                      preprocessing::AudioPreprocessor::preprocess_wav(*wav));
  return extract_from_samples(audio);
}

// Built on the first call, with thread-safe initialization, and shared by the whole process, so
// its callers share one session, one concurrency limit and one set of counters.
SpeakerEmbedding& process_embedding() {
  static SpeakerEmbedding embedding;
  return embedding;
}

}  // namespace speaker_verification::embedding
