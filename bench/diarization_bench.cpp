// Diarization: the clusterer's cost per segment as a meeting grows to two
// hours (a scripted stream of three voices, refinement included), the two
// halves of one refinement pass over 120 windows, the filterbank of one 1 s
// window, and the model load a window attempts while the model file is broken.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/embedding.h"
#include "speaker_diarization/fbank.h"
#include "speaker_diarization/refinement.h"

namespace {

using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::Span;

constexpr std::size_t dim = 192;

struct Segment {
  std::vector<float> embedding;
  std::int64_t start_ms;
  std::int64_t end_ms;
};

// Turns of three voices (1–3 s segments, short pauses), each segment a seeded
// noisy vector around its voice's centre, for `minutes` of audio.
std::vector<Segment> scripted_meeting(int minutes) {
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> centres(3, std::vector<float>(dim));
  for (auto& c : centres) {
    for (float& x : c) x = noise(rng);
  }
  std::uniform_int_distribution<int> length(1000, 3000), pause(100, 900), turn(2, 6), voice(0, 2);
  std::vector<Segment> out;
  std::int64_t t = 1'767'225'600'000;  // the audio clock counts Unix milliseconds
  const std::int64_t end = t + std::int64_t{minutes} * 60'000;
  while (t < end) {
    const int speaker = voice(rng);
    for (int i = turn(rng); i > 0 && t < end; --i) {
      Segment s{std::vector<float>(dim), t, t + length(rng)};
      for (std::size_t d = 0; d < dim; ++d)
        s.embedding[d] = centres[static_cast<std::size_t>(speaker)][d] + 0.6f * noise(rng);
      t = s.end_ms + pause(rng);
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Arg: the minute at which a 10-minute measured stretch starts. From about
// minute 35 every voice's cluster has more than 120 windows, so each
// refinement pass works on full 120-window matrices from then on.
//
// Instructions per stretch (callgrind, release): minute 0 7.3 M, 40 10.9 M,
// 60 12.4 M, 110 13.5 M (57 k a segment). Late in the meeting about half goes
// to the refinement's all-alike check: each window new to a pass takes one
// row of dot products against every window of its cluster already compared
// (about 450 at minute 110), two new windows sharing one read of those
// vectors; most of the rest is the segment's cosines to the 36 bank members
// and 8 recent embeddings, and the bank update.
void BM_ClustererPerSegment(benchmark::State& state) {
  static const std::vector<Segment> meeting = scripted_meeting(120);
  const std::int64_t from = meeting.front().start_ms + state.range(0) * 60'000;
  const std::int64_t to = from + 10 * 60'000;
  // The meeting up to the stretch is played once; each iteration starts from
  // a copy of that state.
  OnlineClusterer before;
  std::size_t first = 0;
  for (; first < meeting.size() && meeting[first].start_ms < from; ++first) {
    const Span span{meeting[first].start_ms, meeting[first].end_ms};
    before.assign(meeting[first].embedding, span.first, span.second, std::span(&span, 1));
  }
  std::int64_t measured = 0;
  // The copy is made, and the last one freed, while the clock is stopped.
  OnlineClusterer clusterer;
  for (auto _ : state) {
    state.PauseTiming();
    clusterer = before;
    std::size_t i = first;
    state.ResumeTiming();
    for (; i < meeting.size() && meeting[i].start_ms < to; ++i) {
      const Span span{meeting[i].start_ms, meeting[i].end_ms};
      benchmark::DoNotOptimize(
          clusterer.assign(meeting[i].embedding, span.first, span.second, std::span(&span, 1)));
      ++measured;
    }
  }
  state.SetItemsProcessed(measured);
  state.counters["per_segment"] = benchmark::Counter(
      static_cast<double>(measured), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClustererPerSegment)
    ->Arg(0)
    ->Arg(40)
    ->Arg(60)
    ->Arg(110)
    ->Unit(benchmark::kMillisecond);

// 120 windows, half of each of two voices, as a refinement pass sees a
// cluster that absorbed a second voice.
std::vector<std::vector<float>> two_voice_windows() {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> centres(2, std::vector<float>(dim));
  for (auto& c : centres) {
    for (float& x : c) x = noise(rng);
  }
  std::vector<std::vector<float>> out(120, std::vector<float>(dim));
  for (std::size_t w = 0; w < out.size(); ++w) {
    for (std::size_t d = 0; d < dim; ++d) out[w][d] = centres[w % 2][d] + 0.6f * noise(rng);
  }
  return out;
}

void BM_RefinementCosines(benchmark::State& state) {
  static const std::vector<std::vector<float>> windows = two_voice_windows();
  std::vector<const std::vector<float>*> pointers;
  for (const auto& w : windows) pointers.push_back(&w);
  for (auto _ : state) {
    benchmark::DoNotOptimize(speaker_diarization::clustering::cosine_matrix(pointers));
  }
}
BENCHMARK(BM_RefinementCosines)->Unit(benchmark::kMicrosecond);

void BM_RefinementLinkage(benchmark::State& state) {
  static const std::vector<std::vector<float>> windows = two_voice_windows();
  std::vector<const std::vector<float>*> pointers;
  for (const auto& w : windows) pointers.push_back(&w);
  const std::vector<float> sims = speaker_diarization::clustering::cosine_matrix(pointers);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        speaker_diarization::clustering::average_linkage_groups(sims, windows.size(), 0.5f));
  }
}
BENCHMARK(BM_RefinementLinkage)->Unit(benchmark::kMicrosecond);

void BM_Fbank(benchmark::State& state) {
  std::vector<float> window(16'000);
  for (std::size_t i = 0; i < window.size(); ++i) {
    window[i] = 0.3f * std::sin(0.07f * static_cast<float>(i)) +
                0.1f * std::sin(0.9f * static_cast<float>(i));
  }
  const bool hamming = state.range(0) != 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(speaker_diarization::fbank::compute_with(window, hamming));
}
BENCHMARK(BM_Fbank)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 100 MB model file the runtime cannot load (seeded random bytes): what each
// diarization window pays for its load attempt while no model is loaded.
void BM_BrokenModelLoad(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("bv-broken-model-" + std::to_string(::getpid()) + ".onnx");
  {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100; ++i) {
      for (auto& word : block) word = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
    }
  }
  speaker_diarization::embedding::DiarizationModel model;
  for (auto _ : state) {
    auto loaded = model.init(path.string());
    if (loaded.has_value()) state.SkipWithError("the broken model loaded");
    benchmark::DoNotOptimize(loaded);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_BrokenModelLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
