// The ordered PCM channel at two live sources through a real WebKitGTK page that
// reads its binary channel stream and acknowledges every batch: each source sends a 512-sample
// frame every 32 ms for ten seconds while the main loop runs. Reports, as shares of one core, the
// channel's CPU in this process (the target, < 2 %: everything but the two producer threads' own
// work of building frames and pacing, which stands in for capture; their send calls count), the
// whole process's, and beside them the share of WebKit's helper processes (the page's web process
// and the network process), which the page's reading and acknowledging costs there.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "pcm_page.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "support/process_tree.h"

namespace {

namespace ai = speaker::audio_ipc;
using bench_support::helper_cpu_seconds;
using namespace std::chrono_literals;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// Opens the page's window; on failure the benchmark is skipped with the reason.
bool opened(benchmark::State& state, pcm_page::PcmPage& page) {
  if (page.setup_error()) {
    state.SkipWithError(page.setup_error()->c_str());
    return false;
  }
  if (Status open = page.open(); !open) {
    state.SkipWithError(open.error().c_str());
    return false;
  }
  return true;
}

void two_live_sources(benchmark::State& state) {
  pcm_page::PcmPage page(BRISVALE_PCM_FIXTURES);
  if (!opened(state, page)) return;
  // The binary stream the interface's bridge opens, so batches travel as bytes.
  if (!page.evaluate("openChannelStream()") || !page.report("stream_requested")) {
    state.SkipWithError("the page did not open its channel stream");
    return;
  }
  if (Result<std::uint64_t> id = page.register_page(5); !id) {
    state.SkipWithError(id.error().c_str());
    return;
  }
  constexpr int frames_per_source = 313;  // ten seconds of 32 ms frames
  double cpu = 0;
  double producers_own = 0;
  double helpers = 0;
  double wall = 0;
  for (auto _ : state) {
    std::atomic<int> producing{2};
    std::atomic<int> refused{0};
    double own[2] = {0, 0};  // each producer's CPU outside its send calls
    auto run = [&](std::uint8_t source) {
      const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      double sending = 0;
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < frames_per_source; ++i) {
        ai::AudioPcmFrame f;
        f.payload.assign(1024, static_cast<std::uint8_t>(i));
        f.source = source;
        const double before_send = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        if (!ai::send_or_fallback(page.app, *page.channel_state, std::move(f))) ++refused;
        sending += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before_send;
        next += 32ms;
        std::this_thread::sleep_until(next);
      }
      own[source == ai::source_mic ? 0 : 1] =
          cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start - sending;
      --producing;
    };
    // The helpers are read outside this process's own measurement: reading /proc costs too.
    const double helpers_before = helper_cpu_seconds();
    const double cpu_before = process_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::thread mic(run, ai::source_mic);
    std::thread speaker(run, ai::source_speaker);
    page.desktop->run_until([&] { return producing.load() == 0; }, 60s);
    mic.join();
    speaker.join();
    cpu += process_cpu_seconds() - cpu_before;
    producers_own += own[0] + own[1];
    helpers += helper_cpu_seconds() - helpers_before;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    if (refused.load() > 0) state.SkipWithError("the channel refused frames");
  }
  // How the frames travelled: more per batch means fewer messages to the page.
  if (page.evaluate("expectFrames(" + std::to_string(2 * frames_per_source) + ")")) {
    if (const auto seen = page.report("frames")) {
      const double batches = seen->value("batches", 0.0);
      state.counters["frames_per_batch"] = batches > 0 ? seen->value("frames", 0.0) / batches : 0.0;
    }
  }
  state.counters["channel_cpu_share_percent"] =
      wall > 0 ? (cpu - producers_own) / wall * 100.0 : 0.0;
  state.counters["cpu_share_target_percent"] = 2.0;
  state.counters["process_cpu_share_percent"] = wall > 0 ? cpu / wall * 100.0 : 0.0;
  state.counters["helpers_cpu_share_percent"] = wall > 0 ? helpers / wall * 100.0 : 0.0;
}
BENCHMARK(two_live_sources)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page for ten seconds with nothing sent: what the process costs anyway.
void idle_page(benchmark::State& state) {
  pcm_page::PcmPage page(BRISVALE_PCM_FIXTURES);
  if (!opened(state, page)) return;
  double cpu = 0;
  double helpers = 0;
  for (auto _ : state) {
    const double helpers_before = helper_cpu_seconds();
    const double before = process_cpu_seconds();
    page.desktop->run_until([] { return false; }, 10s);
    cpu += process_cpu_seconds() - before;
    helpers += helper_cpu_seconds() - helpers_before;
  }
  state.counters["process_cpu_share_percent"] = cpu / 10.0 * 100.0;
  state.counters["helpers_cpu_share_percent"] = helpers / 10.0 * 100.0;
}
BENCHMARK(idle_page)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
