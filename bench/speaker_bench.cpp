// Speaker verification hot paths. Targets:
//  - our share of extracting a voiceprint (base64 decode, WAV read, down-mix,
//    resampling to 16 kHz, standardising, mel features, the feature tensor and
//    the final normalisation; the model's own run is not included) at least
//    1,000x faster than real time on one core (BM_OurShareOfExtraction reports
//    x_realtime); the model's run is reported apart by a deployment that has
//    the model file;
//  - mel features of a 5 s clip within 2 ms (BM_MelFeatures5s, in the model's
//    layout; BM_MelFrames5s gives them frame by frame);
//  - the matcher against 1,000 people within 0.2 ms (BM_Matcher1000);
//  - reading and decoding 1,000 people within 10 ms (BM_ReadPeople1000), the
//    database open reported apart (BM_OpenPeopleDb).
// BM_ResampleTo16k shows the resampler's part of the extraction on its own;
// BM_FftBatch one batch of transforms (lane_count at once) of the lengths the
// features (512, double) and the 44.1 kHz resampler (882 and 320, float) use,
// on the processor's best passes and on the portable ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "platform/sqlite/sqlite.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/fft.h"
#include "speaker_verification/matcher.h"
#include "speaker_verification/mel_features.h"
#include "speaker_verification/persistence.h"
#include "speaker_verification/preprocessing.h"
#include "speaker_verification/resampler.h"
#include "speaker_verification/voiceprint.h"
#include "speaker_verification/wav_reader.h"

namespace {

namespace sv = speaker_verification;

std::vector<float> voice(std::size_t n, std::uint32_t rate) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 140.0 * t) +
                                0.1 * std::sin(2 * std::numbers::pi * 910.0 * t));
  }
  return out;
}

// A 16-bit stereo WAV at `rate` (44.1 kHz as the interface records), in base64.
std::string stereo_clip_base64(double seconds, std::uint32_t rate) {
  const auto frames = static_cast<std::size_t>(rate * seconds);
  const std::vector<float> mono = voice(frames, rate);
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                   'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(rate);
  put32(rate * 4);
  out.insert(out.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
  put32(static_cast<std::uint32_t>(frames * 4));
  for (const float s : mono) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767.0f));
    for (int c = 0; c < 2; ++c) {
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return core::encoding::base64_encode(out);
}

void extraction(benchmark::State& state, std::uint32_t rate) {
  constexpr double seconds = 6.0;
  const std::string clip = stereo_clip_base64(seconds, rate);
  for (auto _ : state) {
    auto bytes = core::encoding::base64_decode(clip);
    auto wav = sv::wav::parse(*bytes);
    auto audio = sv::preprocessing::AudioPreprocessor::preprocess_wav(*wav);
    auto tensor = sv::features::extract_mel_tensor(*audio, sv::features::titanet_config());
    benchmark::DoNotOptimize(
        sv::embedding::SpeakerEmbedding::l2_normalize(std::span(tensor->values).first(192)));
  }
  state.counters["x_realtime"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_OurShareOfExtraction(benchmark::State& state) { extraction(state, 44100); }
BENCHMARK(BM_OurShareOfExtraction)->Unit(benchmark::kMillisecond);

// The same at 48 kHz, a browser's other usual rate (its resampling takes the
// small-block path).
void BM_OurShareOfExtraction48k(benchmark::State& state) { extraction(state, 48000); }
BENCHMARK(BM_OurShareOfExtraction48k)->Unit(benchmark::kMillisecond);

// The features in the model's layout, as the extraction takes them.
void BM_MelFeatures5s(benchmark::State& state) {
  const std::vector<float> audio = voice(80000, 16000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sv::features::extract_mel_tensor(audio, sv::features::titanet_config()));
  }
}
BENCHMARK(BM_MelFeatures5s)->Unit(benchmark::kMillisecond);

// The same features as frames in time order, as the diarization takes them.
void BM_MelFrames5s(benchmark::State& state) {
  const std::vector<float> audio = voice(80000, 16000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sv::features::extract_mel_features(audio, sv::features::titanet_config()));
  }
}
BENCHMARK(BM_MelFrames5s)->Unit(benchmark::kMillisecond);

// 6 s of mono audio at the argument's rate to 16 kHz.
void BM_ResampleTo16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float> audio = voice(6 * std::size_t{rate}, rate);
  for (auto _ : state) benchmark::DoNotOptimize(sv::resampling::to_16k(audio, rate));
}
BENCHMARK(BM_ResampleTo16k)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

template <class T>
void fft_batch(benchmark::State& state, std::size_t n, sv::fft::Isa isa) {
  sv::fft::Plan<T> plan(n, false);
  std::vector<sv::fft::Lanes<T>> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t lane = 0; lane < sv::fft::lane_count<T>; ++lane) {
      data[i].re[lane] = static_cast<T>(std::sin(0.1 * static_cast<double>(i + lane)));
    }
  }
  for (auto _ : state) {
    plan.run_lanes(data, isa);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
}

void BM_FftBatch(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool as_double = state.range(1) == 0;
  const auto isa = state.range(2) == 0 ? sv::fft::best_isa() : sv::fft::Isa::portable;
  if (as_double) {
    fft_batch<double>(state, n, isa);
  } else {
    fft_batch<float>(state, n, isa);
  }
}
// Arguments: length, 0 for double or 1 for float, 0 for the best passes or 1
// for the portable ones.
BENCHMARK(BM_FftBatch)
    ->Args({512, 0, 0})
    ->Args({512, 0, 1})
    ->Args({882, 1, 0})
    ->Args({882, 1, 1})
    ->Args({320, 1, 0})
    ->Unit(benchmark::kMicrosecond);

std::vector<float> unit(std::size_t k) {
  std::vector<float> v(192);
  float n = 0;
  for (std::size_t i = 0; i < 192; ++i) {
    v[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i * (k + 1))));
    n += v[i] * v[i];
  }
  for (float& x : v) x /= std::sqrt(n);
  return v;
}

void BM_Matcher1000(benchmark::State& state) {
  std::vector<sv::Speaker> people;
  for (std::size_t k = 0; k < 1000; ++k) {
    people.push_back(sv::Speaker{
        .id = std::to_string(k), .name = "p", .embedding = unit(k), .embedding_count = 1});
  }
  const std::vector<float> probe = unit(4242);
  const sv::matcher::SpeakerMatcher matcher;
  for (auto _ : state) benchmark::DoNotOptimize(matcher.find_best_match(probe, people));
}
BENCHMARK(BM_Matcher1000)->Unit(benchmark::kMicrosecond);

std::filesystem::path people_db() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "bv_speaker_bench.db";
    std::filesystem::remove(p);
    auto c = platform::sqlite::Connection::open(p);
    (void)c->exec(
        "CREATE TABLE speakers (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, embedding "
        "TEXT NOT NULL, embedding_count INTEGER DEFAULT 1, created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, last_seen_at INTEGER, is_active INTEGER DEFAULT 1, "
        "embedding_model TEXT)");
    (void)c->exec("BEGIN");
    auto insert = c->prepare(
        "INSERT INTO speakers VALUES (?1, 'Person', ?2, 1, ?3, ?3, NULL, 1, "
        "'titanet_large_embs_v2')");
    for (std::int64_t k = 0; k < 1000; ++k) {
      insert->reset();
      (void)insert->bind_text(1, std::to_string(k));
      (void)insert->bind_text(2, sv::serialize_embedding(unit(static_cast<std::size_t>(k))));
      (void)insert->bind_int64(3, k);
      (void)insert->step();
    }
    (void)c->exec("COMMIT");
    return p;
  }();
  return path;
}

void BM_ReadPeople1000(benchmark::State& state) {
  auto connection = platform::sqlite::Connection::open(people_db());
  for (auto _ : state) {
    auto rows = sv::commands::persistence::read_stored_speaker_rows(*connection);
    std::size_t usable = 0;
    for (const auto& row : *rows) {
      auto values = sv::commands::persistence::deserialize_embedding(row.embedding);
      if (values->size() == 192) ++usable;
    }
    benchmark::DoNotOptimize(usable);
  }
}
BENCHMARK(BM_ReadPeople1000)->Unit(benchmark::kMillisecond);

void BM_OpenPeopleDb(benchmark::State& state) {
  const auto path = people_db();
  for (auto _ : state) benchmark::DoNotOptimize(platform::sqlite::Connection::open(path));
}
BENCHMARK(BM_OpenPeopleDb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
