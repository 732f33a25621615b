// System-audio capture: the read callback, and the consumer path of continuous
// capture for one second of 48 kHz stereo (ring to PCM channel with prompt
// acknowledgements, scripted speech probabilities instead of inference).
// Reports, as shares of one core per second of audio, the consumer thread's CPU,
// the consumer path's (that thread and the channel's worker; goal <= 2 %) and the
// whole process's (which adds the bench's own pushing and pacing), and the p99
// time from a block's push to the batch that carries its last frame.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/desktop/state_registry.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/continuous_capture/continuous/session.h"
#include "speaker/system_input/speaker_input.h"
#include "support/fake_audio.h"

// Every allocation of the process is counted, so the bench can show the
// consumer path does not allocate per sample.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacements pair malloc with free; g++ inlines them into callers and
// then takes them for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace ai = speaker::audio_ipc;
namespace cc = speaker::continuous_capture::continuous;
namespace sc = speaker::runtime::system_capture;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockFrames = 480;  // 10 ms at 48 kHz
constexpr std::size_t kBlocksPerSecond = 100;

double cpu_seconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class ScriptedDetector final : public cc::WindowDetector {
 public:
  Result<float> detect_speech_prob(std::span<const float>) override {
    return (++n_ / 40) % 2 == 0 ? 0.9f : 0.05f;
  }

 private:
  std::uint64_t n_ = 0;
};

class AckingChannel final : public platform::desktop::Channel {
 public:
  std::shared_ptr<ai::AudioPcmChannelState> state;
  std::uint64_t registration = 0;
  std::uint64_t id() const override { return 1; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    const auto read = ai::read_batch(bytes, std::nullopt);
    if (read.has_value()) {
      {
        std::lock_guard lock(mutex);
        arrivals.push_back({Clock::now(), frames += read->frames.size()});
      }
      (void)ai::ack_audio_pcm_batch(state, registration, read->last_sequence);
    }
    return true;
  }
  std::mutex mutex;
  std::size_t frames = 0;                                           // guarded by mutex
  std::vector<std::pair<Clock::time_point, std::size_t>> arrivals;  // guarded by mutex
};

void read_callback_second(benchmark::State& state) {
  auto server = std::make_shared<platform::audio::fake::FakeAudioServer>();
  server->add_sink("speakers", 48000, 2);
  server->set_default_sink("speakers");
  auto input = speaker::system_input::SpeakerInput::create(server, std::nullopt);
  auto stream = std::move(*input).stream();
  const std::vector<float> block(kBlockFrames * 2, 0.25f);
  std::vector<float> drain(65536);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlocksPerSecond; ++i) server->push("speakers.monitor", block, 2);
    state.PauseTiming();
    while ((*stream)->read(drain) > 0) {
    }
    state.ResumeTiming();
  }
}
BENCHMARK(read_callback_second)->Unit(benchmark::kMicrosecond);

void consumer_second(benchmark::State& state) {
  auto server = std::make_shared<platform::audio::fake::FakeAudioServer>();
  server->add_sink("speakers", 48000, 2);
  server->set_default_sink("speakers");
  auto channel_state = std::make_shared<ai::AudioPcmChannelState>();
  auto audio = std::make_shared<speaker::audio_state::AudioState>();
  auto channel = std::make_shared<AckingChannel>();
  channel->state = channel_state;
  const auto id = ai::register_audio_pcm_channel(channel_state, audio, nullptr, channel);
  if (!id) {
    state.SkipWithError("registration failed");
    return;
  }
  channel->registration = *id;
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(channel_state);
  const speaker::capture_common::App app{{}, states};
  auto recovery = std::make_shared<sc::SpeakerRecovery>(std::nullopt, core::clock::system_clock());
  auto input = speaker::system_input::SpeakerInput::create(server, std::nullopt);
  auto verified =
      std::make_unique<sc::VerifiedStream>(std::move(*std::move(*input).stream()), recovery);
  recovery->stream_opened(48000);
  std::atomic<bool> stop{false};
  cc::SessionEnv env;
  env.make_detector = []() -> Result<std::unique_ptr<cc::WindowDetector>> {
    return std::unique_ptr<cc::WindowDetector>(std::make_unique<ScriptedDetector>());
  };
  env.output_changed_from = [](std::string_view) { return false; };
  env.cancelled = [&stop] { return stop.load(); };
  boost::asio::io_context context;
  boost::asio::co_spawn(
      context,
      cc::run_continuous_capture(app, std::move(verified), 48000, speaker::audio_state::VadConfig{},
                                 "speakers", Clock::now(), env),
      boost::asio::detached);
  std::thread consumer([&] { context.run(); });
  // The consumer path is this thread's work plus the channel's worker (every
  // thread but this one); the process also pays for the bench's own pushing and
  // pacing on this thread, which stands in for the sound server.
  clockid_t consumer_clock{};
  pthread_getcpuclockid(consumer.native_handle(), &consumer_clock);

  const std::vector<float> block(kBlockFrames * 2, 0.25f);
  std::vector<Clock::time_point> pushed;
  double cpu = 0;
  double process_cpu = 0;
  double pacing_cpu = 0;
  std::uint64_t allocated = 0;
  std::uint64_t target = 0;
  for (auto _ : state) {
    const std::uint64_t allocations_before = allocations.load();
    const double before = cpu_seconds(consumer_clock);
    const double process_before = cpu_seconds();
    const double pacing_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (std::size_t i = 0; i < kBlocksPerSecond; ++i) {
      pushed.push_back(Clock::now());
      server->push("speakers.monitor", block, 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // real-time pacing
    }
    target += kBlocksPerSecond * kBlockFrames;
    while (recovery->samples_since_open() < target)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cpu += cpu_seconds(consumer_clock) - before;
    allocated += allocations.load() - allocations_before;
    process_cpu += cpu_seconds() - process_before;
    pacing_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - pacing_before;
  }
  stop = true;
  consumer.join();
  ai::unregister_audio_pcm_channel(channel_state, audio, *id);

  // A frame (1536 source samples) is complete with the block holding its last sample.
  std::vector<double> latencies_ms;
  {
    std::lock_guard lock(channel->mutex);
    std::size_t counted = 0;
    for (const auto& [arrival, frames] : channel->arrivals) {
      for (; counted < frames; ++counted) {
        const std::size_t block_index = ((counted + 1) * 1536 - 1) / kBlockFrames;
        if (block_index < pushed.size())
          latencies_ms.push_back(
              std::chrono::duration<double, std::milli>(arrival - pushed[block_index]).count());
      }
    }
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const double seconds = static_cast<double>(state.iterations());
  state.counters["cpu_share_percent"] = seconds > 0 ? cpu / seconds * 100.0 : 0.0;
  // The whole process's allocations (the bench's own pushing included) per
  // second of audio, against its 48,000 samples.
  state.counters["allocations_per_second"] =
      seconds > 0 ? static_cast<double>(allocated) / seconds : 0.0;
  state.counters["process_cpu_share_percent"] = seconds > 0 ? process_cpu / seconds * 100.0 : 0.0;
  // Consumer thread and channel worker together: the process without the
  // bench's pushing and pacing thread.
  state.counters["consumer_path_percent"] =
      seconds > 0 ? (process_cpu - pacing_cpu) / seconds * 100.0 : 0.0;
  state.counters["push_to_batch_p99_ms"] =
      latencies_ms.empty() ? 0.0 : latencies_ms[latencies_ms.size() * 99 / 100];
}
BENCHMARK(consumer_second)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
