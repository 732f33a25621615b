// The command router's name matching and dispatch. Matching is a switch on the
// name's length and fixed comparisons, with nothing built at run time; the target
// is that matching any of the application's command names (or refusing an
// unknown one) stays under 20 ns, below a hash-map lookup, and that dispatching
// a synchronous command without arguments, timing and guard included, stays
// under 1 µs on the main thread.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/detail/name_index.h"
#include "ipc/router.h"
#include "platform/desktop/ipc.h"
#include "runtime/command_table.h"

namespace {

#define BV_COMMAND_NAME(name) #name,
constexpr auto app_names = std::to_array<std::string_view>({
#include "../tests/runtime/command_names.inc"
});
#undef BV_COMMAND_NAME

using AppIndex = ipc::detail::NameIndex<app_names>;

// The names as a page sends them: separate strings, in a shuffled order.
std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < app_names.size(); ++i) {
    names.emplace_back(app_names[(i * 97) % app_names.size()]);
  }
  return names;
}

std::vector<std::string> unknown_names() {
  std::vector<std::string> names;
  for (std::string_view known : app_names) {
    std::string miss(known);
    miss.back() = '#';
    names.push_back(std::move(miss));
  }
  return names;
}

void BM_MatchKnownName(benchmark::State& state) {
  const std::vector<std::string> names = call_names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AppIndex::find(names[i]));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_MatchKnownName);

void BM_MatchUnknownName(benchmark::State& state) {
  const std::vector<std::string> names = unknown_names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AppIndex::find(names[i]));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_MatchUnknownName);

// Baseline: a hash map from name to index, built once.
void BM_HashMapKnownName(benchmark::State& state) {
  std::unordered_map<std::string_view, std::size_t> map;
  for (std::size_t i = 0; i < app_names.size(); ++i) map.emplace(app_names[i], i);
  const std::vector<std::string> names = call_names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(names[i]));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_HashMapKnownName);

class NullReply final : public platform::desktop::Reply {
 public:
  void json(std::string json_text) override { benchmark::DoNotOptimize(json_text.data()); }
  void bytes(std::vector<std::uint8_t> body) override { benchmark::DoNotOptimize(body.data()); }
  void reject(std::string text) override { benchmark::DoNotOptimize(text.data()); }
};

// The whole handler for a synchronous command that answers null.
void BM_DispatchSyncCommand(benchmark::State& state) {
  const platform::desktop::InvokeHandler handler = runtime::command_table::make_invoke_handler({});
  const auto reply = std::make_shared<NullReply>();
  for (auto _ : state) {
    platform::desktop::Invocation call;
    call.command = "get_crash_reporting_config";
    call.payload = std::string("{}");
    call.window_label = "main";
    call.webview_label = "main";
    benchmark::DoNotOptimize(handler(std::move(call), reply));
  }
}
BENCHMARK(BM_DispatchSyncCommand);

}  // namespace

BENCHMARK_MAIN();
