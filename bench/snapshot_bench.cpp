// Building a mode's source snapshot with the packer stubbed: the collection of
// one connected folder of 2,000 files of 20 KiB (40 MiB; the walk, the checks
// against the disk, the verified reads, the path and content screens), the sort
// and the budget pass within 24,000,000 characters, and the recorded
// exclusions. Target: <= 400 ms. The tree lives on tmpfs (/dev/shm when present).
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
#include "mode_files/snapshot/build.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/tables.h"
#include "rag/lifecycle.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "support/bench_store.h"

namespace {

namespace fs = std::filesystem;
namespace ss = mode_files::source_snapshot;
namespace rs = mode_files::repomix_snapshot;
namespace storage = mode_files::storage;

constexpr int kFiles = 2'000;
constexpr std::size_t kFileBytes = 20 * 1024;

// Source text in the shape of code, with the characters the budget weighs.
std::string file_text(int n) {
  std::string out;
  out.reserve(kFileBytes);
  while (out.size() < kFileBytes) {
    out += fmt::format("export function f{}(a, b) {{ return a < b && b > 0 ? a : b; }}\n", n);
  }
  out.resize(kFileBytes - 1);
  out += '\n';
  return out;
}

// The store, one connected folder and its file rows, made once.
class World {
 public:
  World() {
    const fs::path tree = dir_ / "project";
    std::vector<storage::DirectoryFile> rows;
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = fmt::format("pkg-{}/mod-{}.ts", i / 100, i);
      if (i % 100 == 0) fs::create_directories(tree / fmt::format("pkg-{}", i / 100));
      std::ofstream(tree / rel) << file_text(i);
      rows.push_back({.id = fmt::format("f{}", i),
                      .directory_id = "d",
                      .mode_id = "bench",
                      .relative_path = rel,
                      .filename = fmt::format("mod-{}.ts", i),
                      .extension = "ts",
                      .size_bytes = static_cast<std::int64_t>(kFileBytes),
                      .modified_at_ms = 0,
                      .content_hash = ""});
    }
    if (!storage::insert_mode_directory({.id = "d",
                                         .mode_id = "bench",
                                         .dir_path = tree.string(),
                                         .file_count = kFiles,
                                         .status = "indexed",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
             .has_value() ||
        !storage::insert_directory_files(rows).has_value()) {
      std::abort();
    }
  }

 private:
  bench_support::BenchStore store_{"snapshot"};
  const fs::path& dir_ = store_.dir();
};

World& world() {
  static World instance;
  return instance;
}

void BM_CollectFolderPackerStubbed(benchmark::State& state) {
  world();
  std::size_t packed = 0;
  const ss::BuildContext context{
      .render = [&packed](const std::vector<rs::SourceEntry>&,
                          const std::vector<rs::SourceEntry>& selected,
                          std::uint64_t) -> std::expected<rs::RenderedSources, rs::RenderFailure> {
        packed = selected.size();
        rs::RenderedSources out = ss::empty_rendered_sources();
        return out;
      },
      .is_indexing = [](std::string_view) { return false; },
      .directory_sync_updated = [](std::string_view) {},
  };
  std::uint64_t skipped = 0;
  for (auto _ : state) {
    auto built = ss::make_snapshot(context, "bench", 23'998'976);
    if (!built.has_value()) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    skipped = built->snapshot.skipped_count;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFiles * kFileBytes));
  state.counters["selected"] = static_cast<double>(packed);
  state.counters["skipped"] = static_cast<double>(skipped);
}
BENCHMARK(BM_CollectFolderPackerStubbed)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
