// Microphone capture: the raw path's input callback per 10 ms device buffer
// (48 kHz stereo, f32 and i16, to a packet in the queue; allocations counted),
// the echo-cancelling engine per 10 ms frame (speexdsp canceller, with a
// reference), and the voice-activity worker per 32 ms chunk (Silero model, p99).
// The allocation counter replaces the global operator new and delete with
// malloc and free; g++ 12 cannot see that the two pairs match once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

#include "speaker/aec3_mic/engine/engine.h"
#include "speaker/microphone/conversion/conversion.h"
#include "speaker/microphone/vad/vad_worker.h"
#include "speaker/vora/session.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace conv = speaker::microphone::conversion;
namespace ac = speaker::audio_clock;
namespace eng = speaker::aec3_mic::engine;
namespace vad = speaker::microphone::vad;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrames = 480;  // 10 ms at 48 kHz

template <class Sample>
void raw_callback(benchmark::State& state) {
  auto queue = std::make_shared<ac::AudioPacketQueue>(64);
  auto last = std::make_shared<std::atomic<std::int64_t>>(0);
  auto seen = std::make_shared<std::atomic<bool>>(false);
  conv::RawInputCallback callback(last, seen, 2, 48000, queue);
  std::vector<Sample> buffer(kFrames * 2);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const double v = 0.3 * std::sin(static_cast<double>(i) * 0.05);
    if constexpr (std::is_same_v<Sample, float>) {
      buffer[i] = static_cast<float>(v);
    } else {
      buffer[i] = static_cast<std::int16_t>(v * 32767);
    }
  }
  auto deliver = [&] {
    if constexpr (std::is_same_v<Sample, float>) {
      callback.on_f32(buffer);
    } else {
      callback.on_i16(buffer);
    }
  };
  // Warm up: the first buffers log and fill the spare buffers.
  for (int i = 0; i < 600; ++i) {
    deliver();
    std::optional<ac::AudioPacket> p = queue->wait_pop();
    queue->recycle(std::move(p->samples));
  }
  // The consumer's pop and hand-back stay in the timed loop (pausing the timer
  // would cost more than they do), so the figure slightly overstates the
  // callback alone.
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    deliver();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    std::optional<ac::AudioPacket> p = queue->wait_pop();
    queue->recycle(std::move(p->samples));
  }
  state.counters["allocs_per_buffer"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
}

void BM_RawCallbackF32(benchmark::State& state) { raw_callback<float>(state); }
void BM_RawCallbackI16(benchmark::State& state) { raw_callback<std::int16_t>(state); }
BENCHMARK(BM_RawCallbackF32);
BENCHMARK(BM_RawCallbackI16);

void BM_Aec3EnginePerFrame(benchmark::State& state) {
  auto queue = std::make_shared<ac::AudioPacketQueue>(64);
  Result<std::unique_ptr<eng::EchoCanceller>> canceller = eng::make_speex_canceller();
  if (!canceller) {
    state.SkipWithError(canceller.error().c_str());
    return;
  }
  std::vector<float> ref(160), mic(160);
  std::uint64_t step = 0;
  eng::EngineEnv env;
  env.take_reference = [&] {
    std::deque<speaker::aec3_mic::RefChunk> out;
    out.push_back({ref, 16000});
    return out;
  };
  env.now_ms = [] { return std::int64_t{0}; };
  eng::Aec3Engine engine(16000, std::move(*canceller), queue, env);
  for (auto _ : state) {
    for (std::size_t i = 0; i < 160; ++i) {
      const double t = static_cast<double>(step * 160 + i);
      ref[i] = static_cast<float>(0.3 * std::sin(t * 0.031) * std::sin(t * 0.0007));
      mic[i] = 0.5f * ref[i] + static_cast<float>(0.01 * std::sin(t * 0.2));
    }
    engine.process_chunk({mic, 10 * step++});
    state.PauseTiming();
    while (queue->depth() > 0) (void)queue->wait_pop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Aec3EnginePerFrame);

void BM_VadWorkerPerChunk(benchmark::State& state) {
  std::vector<double> gaps;
  for (auto _ : state) {
    state.PauseTiming();
    Result<std::unique_ptr<speaker::capture_common::SpeechDetector>> detector =
        speaker::capture_common::silero_detector();
    if (!detector) {
      state.SkipWithError(detector.error().c_str());
      return;
    }
    auto queue = std::make_shared<ac::AudioPacketQueue>(64);
    for (int i = 0; i < 64; ++i) {
      std::vector<float> samples(512);
      for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = static_cast<float>(
            0.2 * std::sin(static_cast<double>(k + 512 * static_cast<std::size_t>(i)) * 0.07));
      }
      (void)queue->try_push({std::move(samples), 1000 + 32 * i});
    }
    queue->close();
    auto [startup, rx] = speaker::microphone::types::MicCaptureStartup::channel();
    Clock::time_point last = Clock::now();
    bool first = true;  // the first chunk also pays for the worker's start
    vad::VadInputs in{
        {},
        queue,
        std::move(startup),
        std::make_shared<speaker::microphone::recovery::MicRecovery>(),
        std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<std::uint8_t>>(0),
        std::move(*detector),
        [&](vad::MicFrameOut) {
          const Clock::time_point now = Clock::now();
          if (!first) {
            gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
          }
          first = false;
          last = now;
          return true;
        },
        [] { return std::unique_ptr<speaker::vora::VoraSession>(); },
        {}};
    state.ResumeTiming();
    last = Clock::now();
    vad::run_vad_worker(std::move(in));
  }
  if (gaps.empty()) return;
  std::sort(gaps.begin(), gaps.end());
  state.counters["chunk_p50_ms"] = gaps[gaps.size() / 2];
  state.counters["chunk_p99_ms"] = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
}
BENCHMARK(BM_VadWorkerPerChunk)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
