// BLAKE3 fingerprints of connected-folder files: the hasher on bytes in memory and
// fingerprint_file on a file in the page cache. The target is at least 1 GB/s on
// one core for both (the indexer fingerprints 10,000 files of 8 KiB within its
// two-second budget on two cores); the small-file case shows the per-file cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mode_files/monorepo_monitor/fingerprint.h"
#include "platform/blake3/blake3.h"

namespace {

std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

// A file in a private temporary folder, removed at the end of the run.
class BenchFile {
 public:
  explicit BenchFile(std::size_t size) {
    char templ[] = "/tmp/bv-fingerprint-bench-XXXXXX";
    dir_ = ::mkdtemp(templ);
    path_ = dir_ / "input.bin";
    std::ofstream(path_, std::ios::binary) << pattern(size);
  }
  ~BenchFile() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

void BM_Blake3InMemory(benchmark::State& state) {
  const std::string input = pattern(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::blake3::hex_digest(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3InMemory)->Arg(8 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_FingerprintFile(benchmark::State& state) {
  const BenchFile file(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto fingerprint = mode_files::monorepo_monitor::fingerprint_file(file.path());
    if (!fingerprint) state.SkipWithError(fingerprint.error().c_str());
    benchmark::DoNotOptimize(fingerprint);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FingerprintFile)->Arg(8 << 10)->Arg(64 << 20);

}  // namespace
BENCHMARK_MAIN();
