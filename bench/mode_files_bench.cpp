// Connecting a large project folder to a mode: the whole connect (walk, metadata
// of supported files, the folder row, the file rows, the exclusion stages) on a
// tree of 100,003 supported files on tmpfs (/dev/shm when present), and the
// 100,000-row insert alone. Targets: connect <= 2 s, of which the row insert
// <= 400 ms. BRISVALE_MODE_FILES_BENCH_FILES changes the tree's size.
//
// Where the row insert's work goes (callgrind, 100,000 rows, 2.4 G instructions
// per insert): the commit 27 %, nearly all of it encrypting and authenticating
// the ~5,500 new pages; the statement's steps 62 %, of which the key comparisons
// in the id index and the folder index about 19 % (the folder index's keys are
// all equal, so each comparison reads the whole folder id and then the rowid),
// page splits 4 %; the bindings 8 %; SQLite's per-call connection mutex 3.5 %.
// Sorting the rows by a packed id prefix instead of comparing id strings, and
// binding their texts without a copy, take 3 % of the instructions and most of
// the sort's cache misses away. Last measured (release, machine shared, load 13
// to 17, the spread of the load larger than the change): BM_InsertDirectoryFiles
// 610 to 900 ms before, 610 to 880 ms after (best of five 627 -> 608 ms);
// BM_ConnectDirectory 1.6 to 2.8 s.
//
// A batch that outnumbers the rows already stored drops the folder index and
// builds it again before the commit: per 100,000-row insert 2.24 G -> 1.98 G
// instructions (callgrind, -12 %): the per-row index seeks and page splits go
// (1.1 G), the rebuild's scan and sort cost 0.28 G; the log frames stay about
// the same (4,556 pages: the table 2,711, the id index 1,274, the folder index
// 569, all but the id index about 99 % full). Timing, paired runs: median of
// five 539 -> 457 ms (load 8 to 13) and 627 -> 618 ms (load 17 to 19); whole
// runs, before -> after: BM_InsertDirectoryFiles 621-653 -> 549-557 ms,
// BM_ConnectDirectory 1,627-1,947 -> 1,439-1,478 ms (load 8 to 16).
//
// Then several rows a statement step (64 in a multi-row INSERT): the insert's
// cursors stay open and positioned from one row to the next, so an id that
// sorts after every other is placed at the id index's end without a seek from
// its root; OR FAIL, inside the batch's transaction, keeps the library from
// copying every page a step changes to a statement journal; a large batch
// looks its folders up once with the connection's foreign-key checks off
// around its transaction; the ids sorted by a radix sort of their packed
// prefix; and a one-folder batch sorting after every other folder keeps the
// folder index, its entries appended at the end. Per 100,000-row insert
// (callgrind): 1.97 G -> 1.46 G instructions (-26 %); of the 1.46 G the
// commit 0.63 G (encrypting and authenticating ~4,600 pages), the statement
// steps 0.61 G, the bindings 0.18 G (about 0.05 G of it the wrapper's per-call
// work), the sort 0.03 G. Behind a later folder (BM_InsertDirectoryFiles-
// BeforeAnotherFolder) the folder index is built again (0.29 G) and the new
// ids fall between stored ones, so each is a seek from the id index's root:
// 1.78 G. Timing, paired runs, BM_InsertDirectoryFiles (load 3 to 8): 510,
// 533, 476, 511, 544 -> 362, 372, 414, 442, 400 ms (median 511 -> 400);
// whole runs (load 4 to 9): 459/700/500 -> 407/524/388 ms, connect
// 1,591/1,626/1,599 -> 1,493/1,697/1,368 ms; the later-folder insert 484 to
// 514 ms. With the cipher provider keeping its OpenSSL objects between pages:
// 1.34 G instructions per insert (the commit 0.51 G); BM_InsertDirectoryFiles
// 343 to 389 ms in ten runs, the later-folder insert 390 to 559 ms (load 5).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/env.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "mode_files/app_handle.h"
#include "mode_files/commands/folders.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/tables.h"
#include "rag/lifecycle.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "support/bench_store.h"

namespace {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace storage = mode_files::storage;

// The store and the tree, made once for the whole program.
class World {
 public:
  World() {
    app_.local_data_dir = dir_ / "appdata";
    if (const char* pragma = std::getenv("BRISVALE_MODE_FILES_BENCH_PRAGMA")) {
      rag::storage::ConnectionLock lock = rag::storage::lock_connection();
      if (!lock.get()->exec(pragma).has_value()) std::abort();
    }

    const char* size = std::getenv("BRISVALE_MODE_FILES_BENCH_FILES");
    files_ = size != nullptr ? std::atoi(size) : 100'003;
    tree_ = dir_ / "project";
    for (int i = 0; i < files_; ++i) {
      const fs::path folder =
          tree_ / fmt::format("pkg-{}", i / 1000) / fmt::format("mod-{}", i / 100);
      if (i % 100 == 0) fs::create_directories(folder);
      std::ofstream(folder / fmt::format("file-{}.ts", i)) << "export const x = 1;\n";
    }
  }
  const fs::path& tree() const { return tree_; }
  const mode_files::app_handle::AppHandle& app() const { return app_; }
  int files() const { return files_; }

 private:
  bench_support::BenchStore store_{"mode-files"};
  const fs::path& dir_ = store_.dir();
  fs::path tree_;
  int files_ = 0;
  mode_files::app_handle::AppHandle app_;
};

World& world() {
  static World instance;
  return instance;
}

void BM_ConnectDirectory(benchmark::State& state) {
  World& w = world();
  int round = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::string mode = fmt::format("bench-mode-{}", round++);
    auto connected = commands::connect_directory_blocking(w.app(), mode, w.tree().string());
    if (!connected.has_value()) {
      state.SkipWithError(connected.error().c_str());
      return;
    }
    kept = connected->files.size();
    state.PauseTiming();
    (void)storage::delete_directories_for_mode(mode);
    state.ResumeTiming();
  }
  state.counters["files_walked"] = w.files();
  state.counters["files_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_ConnectDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 rows of one new folder; with `later_rows`, another folder whose id
// sorts after the new ones holds that many rows meanwhile.
void insert_directory_files(benchmark::State& state, int later_rows) {
  world();
  const std::string later = "~later-folder";
  if (later_rows > 0) {
    std::vector<storage::DirectoryFile> kept;
    for (int i = 0; i < later_rows; ++i) {
      kept.push_back({.id = commands::new_id(),
                      .directory_id = later,
                      .mode_id = "bench",
                      .relative_path = fmt::format("kept/file-{}.ts", i),
                      .filename = fmt::format("file-{}.ts", i),
                      .extension = "ts",
                      .size_bytes = 20,
                      .modified_at_ms = 1,
                      .content_hash = ""});
    }
    if (!storage::insert_mode_directory({.id = later,
                                         .mode_id = "bench",
                                         .dir_path = "/q",
                                         .file_count = later_rows,
                                         .status = "connected",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
             .has_value() ||
        !storage::insert_directory_files(kept).has_value()) {
      state.SkipWithError("later folder");
      return;
    }
  }
  std::vector<storage::DirectoryFile> rows;
  rows.reserve(100'000);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = fmt::format("bench-folder-{}", round++);
    if (!storage::insert_mode_directory({.id = folder,
                                         .mode_id = "bench",
                                         .dir_path = "/p",
                                         .file_count = 100'000,
                                         .status = "connected",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
             .has_value()) {
      state.SkipWithError("folder row");
      return;
    }
    rows.clear();
    for (int i = 0; i < 100'000; ++i) {
      rows.push_back({.id = commands::new_id(),
                      .directory_id = folder,
                      .mode_id = "bench",
                      .relative_path = fmt::format("pkg/mod/file-{}.ts", i),
                      .filename = fmt::format("file-{}.ts", i),
                      .extension = "ts",
                      .size_bytes = 20,
                      .modified_at_ms = 1,
                      .content_hash = ""});
    }
    state.ResumeTiming();
    if (!storage::insert_directory_files(rows).has_value()) {
      state.SkipWithError("insert");
      return;
    }
    state.PauseTiming();
    (void)storage::delete_directory_rows(folder);
    state.ResumeTiming();
  }
  if (later_rows > 0) (void)storage::delete_directory_rows(later);
}

void BM_InsertDirectoryFiles(benchmark::State& state) { insert_directory_files(state, 0); }
BENCHMARK(BM_InsertDirectoryFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with 1,000 rows of a later folder stored: the folder index is built
// again after the rows instead of taking them at its end.
void BM_InsertDirectoryFilesBeforeAnotherFolder(benchmark::State& state) {
  insert_directory_files(state, 1'000);
}
BENCHMARK(BM_InsertDirectoryFilesBeforeAnotherFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
