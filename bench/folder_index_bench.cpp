// Indexing a connected folder: one indexing run (stat and BLAKE3 fingerprint on
// the prepare workers, the file rows, statuses and manifests written by the one
// writer, the status and progress events) over 10,000 files of 8 KiB on tmpfs
// (/dev/shm when present), on the real store. Target: <= 2 s on 2 cores (run it
// under `taskset -c 0,1`; the worker count follows the processors the process
// may use). BRISVALE_FOLDER_INDEX_BENCH_FILES changes the number of files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/env.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "mode_files/app_handle.h"
#include "mode_files/directory_indexer.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/tables.h"
#include "rag/lifecycle.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "support/bench_store.h"

namespace {

namespace fs = std::filesystem;
namespace di = mode_files::directory_indexer;
namespace storage = mode_files::storage;

// The store and the folder, made once for the whole program.
class World {
 public:
  World() {
    app_.local_data_dir = dir_ / "appdata";
    app_.emit = [this](std::string_view, std::string) -> Status {
      events_.fetch_add(1, std::memory_order_relaxed);
      return {};
    };

    const char* size = std::getenv("BRISVALE_FOLDER_INDEX_BENCH_FILES");
    files_ = size != nullptr ? std::atoi(size) : 10'000;
    tree_ = dir_ / "project";
    std::string content(8 * 1024, '\0');
    for (int i = 0; i < files_; ++i) {
      const fs::path folder = tree_ / fmt::format("mod-{}", i / 100);
      if (i % 100 == 0) fs::create_directories(folder);
      for (std::size_t b = 0; b < content.size(); ++b) {
        content[b] = static_cast<char>('a' + (static_cast<std::size_t>(i) * 31 + b) % 26);
      }
      std::ofstream(folder / fmt::format("file-{}.ts", i)) << content;
    }
  }

  // A fresh folder row with one file row per file; its id.
  std::string new_folder() {
    const std::string id = fmt::format("bench-folder-{}", round_++);
    if (!storage::insert_mode_directory({.id = id,
                                         .mode_id = "bench",
                                         .dir_path = tree_.string(),
                                         .file_count = files_,
                                         .status = "connected",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
             .has_value()) {
      std::abort();
    }
    std::vector<storage::DirectoryFile> rows;
    rows.reserve(static_cast<std::size_t>(files_));
    for (int i = 0; i < files_; ++i) {
      const std::string name = fmt::format("file-{}.ts", i);
      rows.push_back({.id = fmt::format("{}-{}", id, i),
                      .directory_id = id,
                      .mode_id = "bench",
                      .relative_path = fmt::format("mod-{}/{}", i / 100, name),
                      .filename = name,
                      .extension = "ts",
                      .size_bytes = 8 * 1024,
                      .modified_at_ms = 0,
                      .content_hash = ""});
    }
    if (!storage::insert_directory_files(rows).has_value()) std::abort();
    return id;
  }

  const mode_files::app_handle::AppHandle& app() const { return app_; }
  int files() const { return files_; }
  std::uint64_t events() const { return events_.load(); }

 private:
  bench_support::BenchStore store_{"folder-index"};
  const fs::path& dir_ = store_.dir();
  fs::path tree_;
  int files_ = 0;
  int round_ = 0;
  std::atomic<std::uint64_t> events_{0};
  mode_files::app_handle::AppHandle app_;
};

World& world() {
  static World instance;
  return instance;
}

void BM_IndexFolder(benchmark::State& state) {
  World& w = world();
  di::Hooks hooks;
  hooks.start_watcher = [](const std::string&, const std::string&) {};
  hooks.invalidate_mode = [](const mode_files::app_handle::AppHandle&, std::string_view) {};
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = w.new_folder();
    const di::RunToken token = di::register_run(folder);
    state.ResumeTiming();
    const Status done = di::run_directory_pipeline(w.app(), token, hooks);
    state.PauseTiming();
    (void)di::drop_cancel_token(token);
    if (!done.has_value()) {
      state.SkipWithError(done.error().c_str());
      return;
    }
    (void)storage::delete_directory_rows(folder);
    state.ResumeTiming();
  }
  state.counters["files"] = w.files();
  state.counters["workers"] = di::worker_count(di::system_processors());
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(w.files()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
