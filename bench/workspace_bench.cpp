// The mode context workspace and the folder packer. Targets: a preparation's
// write of a 24,000,000-character sources document plus 2,000,000 characters of
// documents (SHA-256, temporary file, rename) within 250 ms; a dossier rewrite
// with 50 sections stays far below that. The packer run shows the cost of
// staging, node start-up and the answer check for a small fixture with the real
// runner (its time limit starts at 15 s).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mode_files/context_workspace/dossier.h"
#include "mode_files/context_workspace/prepare.h"
#include "mode_files/repomix_snapshot/render.h"

namespace {

namespace cw = mode_files::context_workspace;
namespace rs = mode_files::repomix_snapshot;

// A private scratch folder, removed at the end of the run.
class BenchFolder {
 public:
  BenchFolder() {
    char templ[] = "/tmp/bv-workspace-bench-XXXXXX";
    path_ = ::mkdtemp(templ);
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string text_of(std::size_t chars) {
  std::string out;
  out.reserve(chars);
  while (out.size() < chars) out.append("fn main() { let x = a < b && c > d; }\n");
  out.resize(chars);
  return out;
}

void BM_PrepareLargeWorkspace(benchmark::State& state) {
  BenchFolder folder;
  const cw::Host host{.local_data_dir = folder.path(),
                      .signed_in_uid = [] { return Result<std::string>("bench-user"); }};
  const cw::SnapshotTexts snapshot{.block = text_of(24'000'000),
                                   .compact_block = text_of(2'000'000)};
  const std::string documents = text_of(2'000'000);
  const cw::SourcesProvider sources{
      .load_snapshot = [&](std::string_view) -> Result<cw::SnapshotTexts> { return snapshot; },
      .render_documents = [&](std::string_view) -> Result<std::string> { return documents; },
      .pack_is_project_folder = [](std::string_view) { return false; },
  };
  for (auto _ : state) {
    auto ws = cw::prepare_mode_context_workspace(host, sources, "bench");
    if (!ws) state.SkipWithError(ws.error().c_str());
    benchmark::DoNotOptimize(ws);
  }
  state.SetBytesProcessed(state.iterations() * 26'000'000);
}
BENCHMARK(BM_PrepareLargeWorkspace)->Unit(benchmark::kMillisecond);

void BM_DossierRewrite(benchmark::State& state) {
  std::string dossier;
  for (int i = 0; i < 50; ++i)
    dossier = cw::merge_dossier(dossier, {.speaker_id = "s" + std::to_string(i),
                                          .cluster_id = "c",
                                          .speaker_name = "Person",
                                          .summaries = text_of(2'000)})
                  .text;
  for (auto _ : state)
    benchmark::DoNotOptimize(cw::merge_dossier(
        dossier, {.speaker_id = "s25", .cluster_id = "c", .speaker_name = "P", .summaries = "x"}));
}
BENCHMARK(BM_DossierRewrite);

void BM_RealPackerRun(benchmark::State& state) {
  std::vector<rs::SourceEntry> sources;
  for (int i = 0; i < 200; ++i)
    sources.push_back({"dir-1/src/file" + std::to_string(i) + ".js", text_of(4'096)});
  BenchFolder temp;
  const rs::RenderOptions options{.runtime_dir = BRISVALE_REPOMIX_RUNTIME,
                                  .temp_root = temp.path()};
  for (auto _ : state) {
    auto out = rs::render_snapshot_sources(sources, sources, 24'000'000, options);
    if (!out) state.SkipWithError("packer run failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RealPackerRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
