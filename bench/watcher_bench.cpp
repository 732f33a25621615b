// Connected-folder watcher latency: from a file written in a watched folder to the
// "directory-sync-updated" announcement of the batch that records it, through real
// inotify and the watcher's own timing (events are coalesced for 500 ms of quiet,
// checked every 200 ms). Storage is a no-op stand-in, so the figure is the
// watcher's own. The target is a p95 of at most 650 ms; the counters give p50 and
// p95 in milliseconds over the run's writes.
// Idle cost: 20 watched folders (no git checkout) with nothing changing; the
// target is at most 1 % of one core for the whole process, given as cpu_percent.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "mode_files/directory_watcher/links.h"
#include "mode_files/directory_watcher/watcher.h"

namespace {

namespace dw = mode_files::directory_watcher;

struct SyncSignal {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

dw::Links quiet_links(SyncSignal& signal) {
  dw::Links l = dw::default_links();
  const auto ok = [](auto&&...) -> Status { return {}; };
  l.list_directory_files = [](const std::string&) -> Result<std::vector<dw::FolderFile>> {
    return std::vector<dw::FolderFile>{};
  };
  l.directory_mode = [](const std::string&) -> Result<std::optional<std::string>> {
    return std::optional<std::string>{"mode"};
  };
  l.get_repository_monitor_state =
      [](const std::string&) -> Result<std::optional<dw::StoredGitState>> {
    return std::optional<dw::StoredGitState>{};
  };
  l.update_directory_status = ok;
  l.insert_directory_files = ok;
  l.insert_mode_file = ok;
  l.update_file_status = ok;
  l.update_directory_file_manifest = ok;
  l.delete_directory_file_row = ok;
  l.update_directory_file_count = ok;
  l.set_directory_last_synced = ok;
  l.upsert_repository_monitor_state = ok;
  l.emit_directory_sync_updated = [&signal](const std::string&) {
    {
      std::lock_guard lock(signal.mutex);
      ++signal.count;
    }
    signal.cv.notify_all();
  };
  return l;
}

void BM_WriteToSyncEvent(benchmark::State& state) {
  char templ[] = "/tmp/bv-watcher-bench-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(templ);
  SyncSignal signal;
  dw::set_links(quiet_links(signal));
  const std::string id = "bench000-0000-4000-8000-000000000000";
  dw::start_watcher(id, root.string(), false);
  std::vector<double> latencies_ms;
  int n = 0;
  for (auto _ : state) {
    int before = 0;
    {
      std::lock_guard lock(signal.mutex);
      before = signal.count;
    }
    const auto start = std::chrono::steady_clock::now();
    std::ofstream(root / ("file" + std::to_string(n++ % 4) + ".md")) << "content " << n;
    std::unique_lock lock(signal.mutex);
    if (!signal.cv.wait_for(lock, std::chrono::seconds(10),
                            [&] { return signal.count > before; })) {
      state.SkipWithError("no sync event within 10 s");
      break;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    latencies_ms.push_back(elapsed.count() * 1000.0);
  }
  dw::stop_watcher(id);
  dw::wait_for_watcher_threads(std::chrono::seconds(10));
  dw::set_links(dw::default_links());
  std::filesystem::remove_all(root);
  if (!latencies_ms.empty()) {
    std::ranges::sort(latencies_ms);
    const auto at = [&](double q) {
      return latencies_ms[std::min(
          latencies_ms.size() - 1,
          static_cast<std::size_t>(q * static_cast<double>(latencies_ms.size())))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
  }
}
BENCHMARK(BM_WriteToSyncEvent)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_TwentyIdleFolders(benchmark::State& state) {
  SyncSignal signal;
  dw::set_links(quiet_links(signal));
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    char templ[] = "/tmp/bv-watcher-idle-XXXXXX";
    roots.emplace_back(::mkdtemp(templ));
    for (int f = 0; f < 50; ++f) {
      std::filesystem::create_directories(roots.back() / ("d" + std::to_string(f % 5)));
      std::ofstream(roots.back() / ("d" + std::to_string(f % 5)) /
                    ("f" + std::to_string(f) + ".ts"))
          << "x";
    }
    ids.push_back(fmt::format("idle{:04}-0000-4000-8000-000000000000", i));
    dw::start_watcher(ids.back(), roots.back().string(), false);
  }
  // Start-up (the git probe, one git run per folder) is not idle time.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    cpu += process_cpu_seconds() - cpu_start;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  }
  dw::stop_all_watchers();
  dw::wait_for_watcher_threads(std::chrono::seconds(10));
  dw::set_links(dw::default_links());
  for (const auto& root : roots) std::filesystem::remove_all(root);
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}
BENCHMARK(BM_TwentyIdleFolders)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
