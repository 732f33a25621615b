// Audio hot paths. Targets:
//  - the voice-activity detector costs at most 1.2x a bare model run through
//    the runtime layer with the same inputs and carried state (BM_VadVersusBareRun
//    reports the ratio measured in one loop, interleaved);
//  - the system-audio tagger (48 kHz blocks through the windowed-sinc resampler
//    and the Silero tagger) runs at least 100x faster than real time on one
//    core (BM_TaggerRealTime48k reports x_realtime);
//  - the 16 kHz resampler per 32 ms block, with the phase table and with the
//    kernel evaluated tap by tap.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"
#include "speaker/audio_dsp/kaiser_sinc.h"
#include "speaker/audio_dsp/resample.h"
#include "speaker/capture_common/streaming/streaming_chunks.h"
#include "speaker_verification/silero_vad/silero_vad.h"

namespace {

using speaker_verification::silero_vad::SileroVad;

// Voice-like test audio: a wandering tone with noise, at `rate`.
std::vector<float> test_audio(std::uint32_t rate, double seconds) {
  // The fixed seed makes each call with the same rate and length return the same samples, so
  // benchmarks that run separately still work on identical audio.
  std::mt19937 generator(1);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  const auto n = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase is summed step by step because the pitch moves between 120 and 240 Hz three times
    // a second. Computing it as frequency times t would make the phase swing further and further
    // as t grows.
    phase += 2 * std::numbers::pi * (180.0 + 60.0 * std::sin(2 * std::numbers::pi * 3 * t)) / rate;
    // The envelope swings between 0 and 1, so the tone peaks at 0.3 and fades out fully. The noise
    // is added outside it, so the quiet stretches are not plain silence.
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * t);
    out[i] = static_cast<float>(0.3 * envelope * std::sin(phase)) + noise(generator);
  }
  return out;
}

// The model run the detector wraps, without the detector: runtime layer only.
class BareRun {
 public:
  // Each failure on the way, from the runtime to the session, leaves session_ null instead of
  // throwing. Callers must check ok() before next(), which dereferences the session unchecked.
  BareRun() {
    std::ifstream in(BRISVALE_SILERO_MODEL, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    auto runtime = platform::onnx::Runtime::shared();
    if (!runtime) return;
    auto session = platform::onnx::Session::create(*runtime, bytes, {});
    if (session) session_ = std::move(*session);
  }
  bool ok() const { return session_ != nullptr; }
  // Takes exactly 512 samples: with the 64 carried ones they fill the 576 of the input, and a
  // longer chunk would write past its end. Returns -1 when the run fails, which no probability can
  // be.
  float next(std::span<const float> chunk) {
    std::array<float, 576> input{};
    // The old context has to go into the input before the chunk's tail replaces it. Samples 448 to
    // 511 of this chunk become the first 64 of the next input.
    std::copy(context_.begin(), context_.end(), input.begin());
    std::copy(chunk.begin(), chunk.end(), input.begin() + 64);
    std::copy(chunk.end() - 64, chunk.end(), context_.begin());
    const std::array<std::int64_t, 2> input_shape{1, 576};
    // 2 x 1 x 128 is 256 values, the size of state_; the two must change together.
    const std::array<std::int64_t, 3> state_shape{2, 1, 128};
    const std::array<std::int64_t, 1> rate{16000};
    const std::array<std::int64_t, 1> rate_shape{1};
    // The tensors hold spans over the local arrays and state_, so these must stay alive and
    // unchanged until run() returns. state_ is overwritten only after that.
    const platform::onnx::InputTensor inputs[] = {
        {.name = "input", .shape = input_shape, .data = std::span<const float>(input)},
        {.name = "state", .shape = state_shape, .data = std::span<const float>(state_)},
        {.name = "sr", .shape = rate_shape, .data = std::span<const std::int64_t>(rate)},
    };
    auto outputs = session_->run(inputs);
    if (!outputs) return -1.0f;
    float probability = 0.0f;
    // Outputs are picked by name, so their order does not matter, and those that hold no floats
    // are passed over. If none is called "output", the result stays 0.
    for (const auto& output : *outputs) {
      const auto* values = std::get_if<std::vector<float>>(&output.data);
      if (values == nullptr) continue;
      if (output.name == "output" && !values->empty()) probability = values->front();
      // The size check keeps the copy inside state_. A state of another size is ignored and the
      // previous one is used again.
      if (output.name == "stateN" && values->size() == state_.size()) {
        std::copy(values->begin(), values->end(), state_.begin());
      }
    }
    return probability;
  }

 private:
  std::unique_ptr<platform::onnx::Session> session_;
  // Both arrays start as zeros and are carried from one call to the next, so the chunks of one
  // stream have to come in order through the same object.
  std::array<float, 256> state_{};
  std::array<float, 64> context_{};
};

void BM_VadDetector(benchmark::State& state) {
  auto vad = SileroVad::create();
  if (!vad) {
    state.SkipWithError(vad.error().c_str());
    return;
  }
  const std::vector<float> audio = test_audio(16000, 10.0);
  std::size_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((*vad)->detect_speech_prob({audio.data() + offset, 512}));
    // The modulus keeps a full chunk inside the audio. With 160000 samples it is 159488: after
    // offset 159232 comes 159744 % 159488 = 256, so the second pass reads chunks shifted by half a
    // block.
    offset = (offset + 512) % (audio.size() - 512);
  }
}
BENCHMARK(BM_VadDetector)->Unit(benchmark::kMicrosecond);

void BM_VadBareRun(benchmark::State& state) {
  BareRun bare;
  if (!bare.ok()) {
    state.SkipWithError("the model did not load");
    return;
  }
  // The same audio and the same stepping as in BM_VadDetector, so the two reported times cover
  // equal input.
  const std::vector<float> audio = test_audio(16000, 10.0);
  std::size_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bare.next({audio.data() + offset, 512}));
    offset = (offset + 512) % (audio.size() - 512);
  }
}
BENCHMARK(BM_VadBareRun)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating, so machine noise hits them alike.
void BM_VadVersusBareRun(benchmark::State& state) {
  auto vad = SileroVad::create();
  BareRun bare;
  if (!vad || !bare.ok()) {
    state.SkipWithError("the model did not load");
    return;
  }
  const std::vector<float> audio = test_audio(16000, 10.0);
  std::size_t offset = 0;
  std::chrono::nanoseconds ours{0};
  std::chrono::nanoseconds theirs{0};
  for (auto _ : state) {
    const std::span<const float> chunk(audio.data() + offset, 512);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize((*vad)->detect_speech_prob(chunk));
    // One clock reading ends the detector's span and starts the bare run's, so nothing between the
    // two goes uncounted.
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bare.next(chunk));
    const auto t2 = std::chrono::steady_clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
    offset = (offset + 512) % (audio.size() - 512);
  }
  const double iterations = static_cast<double>(state.iterations());
  // Nanoseconds become microseconds per iteration: 12,000,000 ns over 100 iterations gives 120.
  state.counters["detector_us"] = static_cast<double>(ours.count()) / 1e3 / iterations;
  state.counters["bare_us"] = static_cast<double>(theirs.count()) / 1e3 / iterations;
  // A ratio of the summed times, not a mean of ratios per iteration, so one odd iteration weighs
  // only as much as the time it took.
  state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
  state.counters["ratio_target"] = 1.2;
}
BENCHMARK(BM_VadVersusBareRun)->Unit(benchmark::kMicrosecond);

void BM_TaggerRealTime48k(benchmark::State& state) {
  auto tagger = speaker::capture_common::StreamingSpeechTagger::create();
  if (!tagger) {
    state.SkipWithError(tagger.error().c_str());
    return;
  }
  const std::vector<float> audio = test_audio(48000, 10.0);
  constexpr std::size_t block = 1536;  // 32 ms at 48 kHz
  // Stands in for the receiver of the chunks. Passing the pointer to DoNotOptimize keeps the
  // compiler from treating the samples as unused.
  const speaker::audio_dsp::SendSpeaker send = [](std::vector<std::int16_t> samples,
                                                  std::optional<bool>, std::uint64_t) {
    benchmark::DoNotOptimize(samples.data());
    return true;
  };
  std::size_t offset = 0;
  std::uint64_t ts = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(speaker::capture_common::emit_streaming_chunks(
        send, 48000, {audio.data() + offset, block}, {.tagger = tagger->get()}, std::nullopt, ts));
    offset = (offset + block) % (audio.size() - block);
    // The timestamp moves on by the block's 32 ms even when the offset wraps, so the tagger's
    // input looks like one unbroken recording.
    ts += 32;
  }
  // Audio seconds per CPU second.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.032,
                                                    benchmark::Counter::kIsRate);
  state.counters["x_realtime_target"] = 100;
}
BENCHMARK(BM_TaggerRealTime48k)->Unit(benchmark::kMicrosecond);

void BM_ResampleTo16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float> audio = test_audio(rate, 1.0);
  // Integer division drops the fraction: 48000 gives 1536 samples, and 44100 gives 1411 instead of
  // 1411.2.
  const std::size_t block = rate * 32 / 1000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(speaker::audio_dsp::resample_to_16k({audio.data(), block}, rate));
  }
}
// The two rates differ in kind: 48000 to 16000 is a plain 3 to 1, while 44100 to 16000 reduces
// only to 441 to 160.
BENCHMARK(BM_ResampleTo16k)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_ResampleTo16kTapByTap(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float> audio = test_audio(rate, 1.0);
  const std::size_t block = rate * 32 / 1000;
  // 32 ms at 16 kHz is 512 samples. The buffer is allocated once, outside the loop, so its
  // allocation is not timed.
  std::vector<float> out(512);
  for (auto _ : state) {
    speaker::audio_dsp::kaiser_sinc::resample_direct({audio.data(), block}, rate, 16000, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ResampleTo16kTapByTap)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
