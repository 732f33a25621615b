// Round trips between a WebKitGTK page and the command router, on the real window
// layer (run under a display; tools/bench.sh starts Xvfb when there is none).
//   - small command: a page's invoke of a command without work, answered on the main
//     thread; targets: p99 under 2 ms;
//   - 64 KiB channel message: from the back end's send to the page's acknowledging
//     call; and the CPU that a PCM-rate stream (64 KB/s as 32 messages of 2 KiB a
//     second) costs our process and the web processes together: target under 5 % of
//     one core. The page reads binary messages from its channel stream, as the
//     interface does; BRISVALE_BENCH_SCRIPT_CHANNEL=1 keeps it off the stream, so
//     every message comes by script evaluation, for comparison.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"

namespace {

namespace pd = platform::desktop;
namespace ic = ipc;
using Clock = std::chrono::steady_clock;

struct Bench {
  std::map<std::string, std::vector<double>> reports;  // main thread
  std::shared_ptr<pd::Channel> channel;                // main thread
  std::map<std::uint64_t, Clock::time_point> sent;     // main thread
  std::vector<double> ack_micros;                      // main thread
  std::vector<Clock::time_point> ping_arrivals;        // main thread
};

std::shared_ptr<Bench> bench_state() {
  static auto state = std::make_shared<Bench>();
  return state;
}

// The page sends the next call as soon as the previous answer arrives, so the
// time between two arrivals here is one whole round trip. (Timed here because
// the page's clock is coarsened to a millisecond.)
nlohmann::json bench_ping(std::shared_ptr<Bench> bench, std::uint32_t seq, std::string note) {
  bench->ping_arrivals.push_back(Clock::now());
  return {{"seq", seq}, {"note", std::move(note)}};
}

void bench_report(std::shared_ptr<Bench> bench, std::string name, std::vector<double> micros) {
  bench->reports[name] = std::move(micros);
}

void bench_ack(std::shared_ptr<Bench> bench, std::uint64_t index, std::uint64_t) {
  const auto it = bench->sent.find(index);
  if (it == bench->sent.end()) return;
  bench->ack_micros.push_back(
      std::chrono::duration<double, std::micro>(Clock::now() - it->second).count());
  bench->sent.erase(it);
}

void bench_open(std::shared_ptr<Bench> bench, std::shared_ptr<pd::Channel> channel) {
  bench->channel = std::move(channel);
}

struct BenchCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"bench_ping", &bench_ping>(ic::injected, ic::key("seq"), ic::key("note")),
      ic::sync<"bench_report", &bench_report>(ic::injected, ic::key("name"), ic::key("micros")),
      ic::sync<"bench_ack", &bench_ack>(ic::injected, ic::key("index"), ic::key("bytes")),
      ic::sync<"bench_open", &bench_open>(ic::injected, ic::key("channel")),
  };
};

// One window and its page for the whole program.
struct Host {
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 2}};
  std::unique_ptr<pd::Desktop> desktop;

  Host() {
    runtime.start();
    pd::Options options;
    options.assets = pd::folder_source(BRISVALE_IPC_BENCH_PAGE);
    auto made = pd::create(std::move(options));
    if (!made.has_value()) throw std::runtime_error(made.error());
    desktop = std::move(*made);
    auto states = std::make_shared<pd::StateRegistry>();
    states->manage(bench_state());
    desktop->set_invoke_handler(ipc::router::make_invoke_handler_for<BenchCommands>(
        {.states = states, .runtime = &runtime}));
    (void)desktop->create_window(
        {.label = "main",
         .url = pd::app_url(std::getenv("BRISVALE_BENCH_SCRIPT_CHANNEL") != nullptr
                                ? "index.html?nostream"
                                : "index.html")});
    wait_for([] { return bench_state()->reports.contains("ready"); });
    (void)desktop->evaluate_script("main", "invoke('bench_open', {channel: {__channel: 1}})");
    wait_for([] { return bench_state()->channel != nullptr; });
  }

  bool wait_for(const std::function<bool()>& done) {
    return desktop->run_until(done, std::chrono::seconds(60));
  }
};

Host& host() {
  static Host instance;
  return instance;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

// CPU seconds used so far by this process and its child processes (WebKit's).
double cpu_seconds() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  double total = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                 static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  const long ticks = sysconf(_SC_CLK_TCK);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return total;
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid != getpid()) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) fields >> skip;
    unsigned long utime = 0, stime = 0;
    fields >> utime >> stime;
    total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
  }
  closedir(proc);
  return total;
}

void BM_SmallCommandRoundTrip(benchmark::State& state) {
  Host& h = host();
  constexpr int calls = 2000;
  std::vector<double> micros;
  // Warm-up: the page's first calls run before its script is compiled and cached.
  bench_state()->reports.erase("ping");
  (void)h.desktop->evaluate_script("main", "runPings(500)");
  h.wait_for([] { return bench_state()->reports.contains("ping"); });
  for (auto _ : state) {
    bench_state()->reports.erase("ping");
    bench_state()->ping_arrivals.clear();
    (void)h.desktop->evaluate_script("main", "runPings(" + std::to_string(calls) + ")");
    h.wait_for([] { return bench_state()->reports.contains("ping"); });
  }
  const auto& arrivals = bench_state()->ping_arrivals;
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    micros.push_back(
        std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  state.counters["median_us"] = percentile(micros, 0.5);
  state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_SmallCommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs before the PCM-rate stream, which continues the channel's numbering.
void BM_ChannelMessage64KiB(benchmark::State& state) {
  Host& h = host();
  Bench& b = *bench_state();
  const std::vector<std::uint8_t> message(64 * 1024, 0x5a);
  constexpr std::uint64_t messages = 200;
  for (auto _ : state) {
    b.ack_micros.clear();
    for (std::uint64_t i = 0; i < messages; ++i) {
      // The channel numbers its messages from 0; this benchmark sends the first ones.
      b.sent[i] = Clock::now();
      b.channel->send_bytes(message);
      h.wait_for([&] { return b.sent.empty(); });
    }
  }
  state.counters["median_us"] = percentile(b.ack_micros, 0.5);
  state.counters["p99_us"] = percentile(b.ack_micros, 0.99);
}
BENCHMARK(BM_ChannelMessage64KiB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PcmRateStreamCpu(benchmark::State& state) {
  Host& h = host();
  Bench& b = *bench_state();
  const std::vector<std::uint8_t> message(2048, 0x11);
  constexpr int seconds = 20;
  constexpr int per_second = 32;
  double share = 0;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    // Channels may be fed from any thread; the main loop only delivers.
    std::thread sender([&] {
      for (int i = 0; i < seconds * per_second; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / per_second));
        b.channel->send_bytes(message);
      }
      std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
      done = true;
      h.desktop->post_to_main([] {});  // wakes the loop to see `done`
    });
    h.wait_for([&] { return done.load(); });
    sender.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    share = (cpu_seconds() - cpu_before) / wall;
  }
  state.counters["cpu_share_of_one_core"] = share;
}
BENCHMARK(BM_PcmRateStreamCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// Five seconds with nothing sent: what the page and the loop cost idle,
// to subtract from the stream's share.
void BM_IdleCpu(benchmark::State& state) {
  Host& h = host();
  double share = 0;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    std::thread timer([&] {
      std::this_thread::sleep_until(start + std::chrono::seconds(5));
      done = true;
      h.desktop->post_to_main([] {});
    });
    h.wait_for([&] { return done.load(); });
    timer.join();
    share =
        (cpu_seconds() - cpu_before) / std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["cpu_share_of_one_core"] = share;
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
