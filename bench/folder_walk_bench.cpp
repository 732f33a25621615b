// The connected-folder walk on a generated tree: 100,000 files in 1,000 folders
// (four levels), with a ".gitignore" in every tenth folder and an ignored build
// folder beside the sources. Connecting a folder walks it before anything else
// (the connection of 100,003 files has a 2 s budget), so the walk should take well
// under a second; the counter gives files per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mode_files/directory_scope/walker.h"

namespace {

namespace ds = mode_files::directory_scope;

class Tree {
 public:
  Tree() {
    char templ[] = "/tmp/bv-walk-bench-XXXXXX";
    root_ = ::mkdtemp(templ);
    for (int d = 0; d < 1000; ++d) {
      const auto dir = root_ / ("p" + std::to_string(d / 100)) / ("q" + std::to_string(d / 10)) /
                       ("r" + std::to_string(d));
      std::filesystem::create_directories(dir);
      if (d % 10 == 0) std::ofstream(dir / ".gitignore") << "*.log\nout/\n!keep.log\n";
      for (int f = 0; f < 100; ++f) {
        std::ofstream(dir / ("f" + std::to_string(f) + (f % 10 == 0 ? ".log" : ".ts")));
      }
    }
    std::filesystem::create_directories(root_ / "build");
    std::ofstream(root_ / ".gitignore") << "/build\n";
    for (int f = 0; f < 1000; ++f) std::ofstream(root_ / "build" / ("o" + std::to_string(f)));
  }
  ~Tree() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void BM_WalkGeneratedTree(benchmark::State& state) {
  const Tree tree;
  std::size_t files = 0;
  for (auto _ : state) {
    files = 0;
    auto walk = ds::walker(tree.root());
    while (auto step = walk.next()) {
      if (*step && (*step)->type == ds::EntryType::file) ++files;
    }
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkGeneratedTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
