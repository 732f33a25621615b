// The meeting-context journal's hot paths, in a scratch cache folder, with the
// signed-in user answered from memory (the token store's own cost is not ours).
//
//   JournalAppendLatency  one 200-byte transcript line appended per iteration,
//                         round robin over 16 open journals: per-append time
//                         (p50/p99 counters; goal p99 <= 150 us)
//   JournalDeltaRead512K  a 512 KiB slice read from a 600 KiB journal of
//                         transcript-like text, cut at a character boundary
//                         (goal <= 250 us per read)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/env.h"
#include "meeting_context/files.h"
#include "meeting_context/journal.h"

namespace {

namespace mc = meeting_context;
namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/bv-journal-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    env_ = std::make_unique<core::env::FakeEnv>(
        std::initializer_list<std::pair<const std::string, std::string>>{
            {"XDG_CACHE_HOME", (root_ / "cache").string()}, {"HOME", root_.string()}});
    auto host = std::make_shared<db::user_db::host::Host>();
    host->env = env_.get();
    host->signed_in_uid = []() -> Result<std::string> { return std::string("bench-user"); };
    mc::App app;
    app.host = [host] { return std::shared_ptr<const db::user_db::host::Host>(host); };
    state = std::make_unique<mc::MeetingContextJournalState>(std::move(app));
  }
  ~Scratch() {
    state.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string owner() const { return mc::owner_scope_of("bench-user"); }

  std::unique_ptr<mc::MeetingContextJournalState> state;

 private:
  fs::path root_;
  std::unique_ptr<core::env::FakeEnv> env_;
};

mc::JournalEvent line(std::size_t n, std::string content) {
  return {mc::JournalSource::transcript_final,
          "e" + std::to_string(n),
          n,
          std::move(content),
          std::nullopt,
          std::nullopt};
}

void JournalAppendLatency(benchmark::State& state) {
  Scratch scratch;
  const std::string owner = scratch.owner();
  const std::string content = std::string(190, 'w') + " \xC3\xA9t\xC3\xA9.";
  for (int j = 0; j < 16; ++j) {
    if (!mc::append_events(*scratch.state, {"m", "j" + std::to_string(j), {}, {line(0, content)}},
                           owner)
             .has_value()) {
      state.SkipWithError("cannot open the journals");
      return;
    }
  }
  std::vector<double> latencies_us;
  std::size_t n = 1;
  for (auto _ : state) {
    const mc::JournalAppendInput input{"m", "j" + std::to_string(n % 16), {}, {line(n, content)}};
    const auto start = std::chrono::steady_clock::now();
    const auto appended = mc::append_events(*scratch.state, input, owner);
    const auto us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (!appended.has_value()) {
      state.SkipWithError(appended.error().c_str());
      return;
    }
    latencies_us.push_back(us);
    state.SetIterationTime(us / 1e6);
    ++n;
  }
  std::sort(latencies_us.begin(), latencies_us.end());
  if (!latencies_us.empty()) {
    state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
    state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  }
}
BENCHMARK(JournalAppendLatency)->UseManualTime()->Iterations(5000);

void JournalDeltaRead512K(benchmark::State& state) {
  Scratch scratch;
  const std::string owner = scratch.owner();
  // Transcript-like text: mostly ASCII with accented names, symbols and an emoji,
  // so the cut has characters to respect.
  std::string content;
  while (content.size() < 100'000) {
    content +=
        "Ren\xC3\xA9"
        "e said the budget is 12 k\xE2\x82\xAC over plan for Q3, so "
        "Fran\xC3\xA7"
        "ois will revisit the vendor list before Friday \xF0\x9F\x99\x82\n";
  }
  std::vector<mc::JournalEvent> events;
  for (std::size_t i = 0; i < 6; ++i) events.push_back(line(i, content));
  if (!mc::append_events(*scratch.state, {"m", "j", {}, events}, owner).has_value()) {
    state.SkipWithError("cannot fill the journal");
    return;
  }
  for (auto _ : state) {
    const auto read = mc::read_delta_for_kind(*scratch.state, {"m", "j", 0, mc::max_delta_bytes},
                                              owner, mc::ExpectedKind::any);
    if (!read.has_value()) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(read->text.data());
  }
}
BENCHMARK(JournalDeltaRead512K)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
