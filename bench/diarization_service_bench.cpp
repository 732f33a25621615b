// The diarization entry and worker: the capture thread's tap while the queue is
// full (every frame dropped and counted), the tap while the worker keeps up, and
// the whole pipeline (tap, queue, segmenter, tracker) over a minute of scripted
// three-speaker audio with a stub embedder. Targets: tap p99.9 under 5 us with
// the queue full; the pipeline at least 1,000 times faster than real time
// (counter x_realtime).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "speaker_diarization/detail/frame_queue.h"
#include "speaker_diarization/service.h"
#include "speaker_diarization/worker.h"

namespace sd = speaker_diarization;
namespace worker = speaker_diarization::worker;

namespace {

// A service whose worker never runs: the test's thread takes frames itself.
struct Held {
  // Spawning hands the worker callback its inputs, and the callback only stores them, so frames
  // that are tapped stay queued until the benchmark takes them through inputs.frames. The callback
  // captures this, so a Held has to stay at its address while the service may still call it.
  Held() {
    service = sd::DiarizationService::spawn({
        .worker = [this](sd::WorkerInputs in) { inputs = std::move(in); },
        .audio_now_ms = [] { return std::int64_t{0}; },
        .start_thread = [](std::function<void()> body) -> std::optional<std::string> {
          // Running the body in place means it has returned before start_thread does, and no
          // second thread competes with the measurement.
          body();
          return std::nullopt;
        },
    });
  }
  // Declared before service, so it exists before spawn can fill it and is destroyed only after the
  // service has gone.
  sd::WorkerInputs inputs;
  std::unique_ptr<sd::DiarizationService> service;
};

void tap_queue_full(benchmark::State& state) {
  Held held;
  auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
  const std::vector<float> chunk(512, 0.1f);
  // Nothing pops in this benchmark, so these frames stay in the queue. The count must be at least
  // the queue's capacity, or the first timed taps would be accepted instead of dropped.
  for (int i = 0; i < 128; ++i) held.service->tap(chunk, true, 0);
  std::vector<double> ns;
  // Reserving 1,048,576 samples up front keeps push_back from reallocating between timed taps.
  // Once the vector is full, the loop goes on without recording.
  ns.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    held.service->tap(chunk, true, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    if (ns.size() < ns.capacity()) {
      ns.push_back(
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
    }
  }
  if (!ns.empty()) {
    // Rank of the 99.9th percentile, rounded down: 10,000 samples give 9,999 * 0.999 = 9,989.001,
    // so index 9,989. nth_element puts that value in place without sorting the rest.
    const auto at = static_cast<std::ptrdiff_t>(static_cast<double>(ns.size() - 1) * 0.999);
    std::nth_element(ns.begin(), ns.begin() + at, ns.end());
    state.counters["p999_us"] = ns[static_cast<std::size_t>(at)] / 1000.0;
  }
}
BENCHMARK(tap_queue_full);

void tap_and_take(benchmark::State& state) {
  Held held;
  auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
  const std::vector<float> chunk(512, 0.1f);
  for (auto _ : state) {
    held.service->tap(chunk, true, 1);
    // Taking the frame straight after its tap keeps the queue from filling; the zero timeout
    // avoids a wait. The reported time covers both the tap and the pop.
    benchmark::DoNotOptimize(held.inputs.frames->pop_for(std::chrono::milliseconds(0)));
  }
}
BENCHMARK(tap_and_take);

class NullPublisher final : public worker::Publisher {
 public:
  void timeline(const nlohmann::json&) override {}
  void line(std::string) override {}
  std::optional<std::filesystem::path> dump_dir() override { return std::nullopt; }
};

// Counts each segment in the worker's tally and ignores its contents, so the pipeline's time
// includes no clustering work.
class CountingClusterer final : public worker::Clusterer {
 public:
  void publish_segment(worker::Publisher&, worker::Tally& tally, worker::EmbeddingDump&,
                       std::optional<std::int64_t>, const sd::buffer::CompletedSegment&) override {
    tally.segments += 1;
  }
  std::uint32_t first_number() const override { return 1; }
  std::uint32_t next_number() const override { return 1; }
  void set_numbers(std::uint32_t) override {}
  worker::ClustererStats stats() const override { return {}; }
};

void pipeline_one_minute(benchmark::State& state) {
  // 60 s of 32 ms frames: turns of 2-6 s by three speakers with short pauses.
  std::mt19937 rng(11);
  std::vector<int> script;
  // 1,875 frames of 32 ms make 60 s. A turn is 60 to 179 frames (1.92 to 5.73 s) and a pause 5 to
  // 24 (160 to 768 ms). The last turn may overshoot, hence the resize below.
  while (script.size() < 1'875) {
    const int who = 1 + static_cast<int>(rng() % 3);
    const int turn = 60 + static_cast<int>(rng() % 120);
    script.insert(script.end(), static_cast<std::size_t>(turn), who);
    script.insert(script.end(), static_cast<std::size_t>(5 + rng() % 20), 0);
  }
  script.resize(1'875);
  std::vector<std::vector<float>> chunks(4);
  // Each chunk is filled with its own number, which is how the stub embedder later learns who is
  // speaking; 0 is a pause.
  for (int k = 0; k < 4; ++k)
    chunks[static_cast<std::size_t>(k)].assign(512, static_cast<float>(k));

  core::clock::ManualClock clock;
  core::env::FakeEnv env;
  double audio_s = 0.0;
  for (auto _ : state) {
    Held held;
    auto noise_rng = std::make_shared<std::mt19937>(5);
    worker::Parts parts{
        .make_embedder = [noise_rng](std::shared_ptr<sd::HandleSlot>) -> worker::Embedder {
          return [noise_rng](std::span<const float> samples) -> Result<worker::Embedded> {
            std::normal_distribution<float> noise(0.0f, 0.08f);
            std::vector<float> v(192);
            for (float& x : v) x = noise(*noise_rng);
            // The segment's last sample selects the component to raise: audio ending in speaker
            // 2's chunk reads 2.0 and lifts v[2]. Embeddings of one speaker thus share a direction
            // under the noise. Sample values must stay within 0 to 191.
            v[static_cast<std::size_t>(samples.back())] += 1.0f;
            return worker::Embedded{std::move(v), 0};
          };
        },
        .make_clusterer = [] { return std::make_unique<CountingClusterer>(); },
        .make_publisher =
            [](std::shared_ptr<sd::HandleSlot>) { return std::make_unique<NullPublisher>(); },
        .has_pending_links = [] { return false; },
        .retry_links = {},
    };
    auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
    worker::Worker w(
        held.inputs, std::move(parts),
        {.clock = &clock, .env = &env, .receive_timeout = std::chrono::milliseconds(0)});
    std::uint64_t ts = 1'000'000;
    for (const int who : script) {
      held.service->tap(chunks[static_cast<std::size_t>(who)], who != 0, ts);
      ts += 32;
      // The worker runs on this same thread, one pass per tapped frame, so no thread scheduling
      // enters the result.
      w.pass();
    }
    benchmark::DoNotOptimize(w.pipeline().segments());
    audio_s += 60.0;
  }
  // Seconds of audio divided by measured seconds: 60 s handled in 30 ms would show as 2,000.
  state.counters["x_realtime"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
}
BENCHMARK(pipeline_one_minute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
