// One round of the meeting detector's event-driven probe with every source
// doing its real work: the sound server's streams (asked, then treated as
// playing so the round goes on), the /proc scan of all running programs, the
// active window on the X display and, when it is a browser, its address over
// the accessibility bus. Measured as process CPU time, sound-server thread
// included. Target: < 5 ms of CPU a round (far below 1 % of a core at the 1.5 s
// poll). The classifier alone is measured too.
#include <benchmark/benchmark.h>

#include <string>

#include "meeting_detector/classifier.h"
#include "meeting_detector/linux_probe.h"

namespace probe = meeting_detector::linux_probe;

namespace {

void detector_round_all_probes(benchmark::State& state) {
  probe::Sources sources = probe::system_sources();
  auto server_audio = sources.audio;
  sources.audio = [server_audio]() -> Result<probe::AudioActivity> {
    benchmark::DoNotOptimize(server_audio());
    return probe::AudioActivity{true, {"player"}};
  };
  sources.log = [](std::string) {};
  for (auto _ : state) benchmark::DoNotOptimize(probe::detect(sources));
}
BENCHMARK(detector_round_all_probes)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void classify_url(benchmark::State& state) {
  const std::string address =
      "https://us02web.zoom.us/wc/81234567890/join?pwd=abcdefghijklmnopqrstuvwxyz&from=addon";
  for (auto _ : state) {
    benchmark::DoNotOptimize(meeting_detector::classifier::classify_url(address));
    benchmark::DoNotOptimize(meeting_detector::classifier::redact_url(address));
  }
}
BENCHMARK(classify_url);

}  // namespace

BENCHMARK_MAIN();
