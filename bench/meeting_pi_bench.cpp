// The Meeting Pi host's two streaming paths.
//
//   MeetingPiTextDeltas  a worker process (node) writes 50,000 text_delta lines
//                        for the active prompt, each stamped with the monotonic
//                        clock when written, paced at 50,000 lines per second
//                        (argument 50000) or unpaced (0); the host reads, checks
//                        and emits each as a meeting_pi_event. Counters: lines
//                        per second and the p50/p99 time from write to event.
//   MeetingPiSseEvent    one 30 MiB server-sent event arriving in 4 KiB pieces:
//                        cut from the receive buffer, parsed and screened.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "meeting_pi/links.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/registry.h"
#include "meeting_pi/transport/events.h"
#include "meeting_pi/transport/sse.h"

namespace {

using nlohmann::json;

constexpr std::size_t delta_lines = 50'000;

// A worker that answers a prompt "<n> <rate>" with n text_delta lines, paced at
// `rate` lines per second (0: as fast as it can, in batches of 25), then a result.
constexpr const char* delta_worker = R"JS(
import { createInterface } from 'node:readline';
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const message = JSON.parse(line);
  if (message.type !== 'prompt') {
    process.stdout.write(JSON.stringify({ id: message.id, type: 'result', result: null }) + '\n');
    return;
  }
  const [total, rate] = message.prompt.split(' ').map(Number);
  const start = process.hrtime.bigint();
  let sent = 0;
  const tick = () => {
    const due = rate === 0 ? sent + 25 : Math.floor(Number(process.hrtime.bigint() - start) * rate / 1e9);
    let out = '';
    for (; sent < Math.min(due, total); sent++) {
      out += `{"id":"${message.id}","type":"text_delta","delta":"${process.hrtime.bigint()}"}\n`;
    }
    if (out.length > 0) process.stdout.write(out);
    if (sent < total) setImmediate(tick);
    else process.stdout.write(JSON.stringify({ id: message.id, type: 'result', result: 'done' }) + '\n');
  };
  tick();
});
)JS";

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void MeetingPiTextDeltas(benchmark::State& state) {
  const auto rate = state.range(0);
  const std::filesystem::path script = std::filesystem::temp_directory_path() /
                                       ("meeting-pi-bench-" + std::to_string(::getpid()) + ".mjs");
  std::ofstream(script) << delta_worker;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int64_t> latencies;
  latencies.reserve(delta_lines);

  meeting_pi::Links links = meeting_pi::default_links({});
  links.runtime = [&script]() -> Result<meeting_pi::WorkerRuntime> {
    auto node = core::child_process::find_program("node");
    if (!node) return error("node missing");
    return meeting_pi::WorkerRuntime{.node = *node, .script = script, .bin = node->parent_path()};
  };
  links.emit_to_main = [&](const std::string& payload) -> Status {
    const std::int64_t now = monotonic_ns();
    // The stamp is the delta's digits; found without parsing the payload again.
    const std::size_t at = payload.find("\"delta\":\"");
    if (at == std::string::npos) return {};
    const std::int64_t written = std::stoll(payload.substr(at + 9, 24));
    std::lock_guard lock(mutex);
    latencies.push_back(now - written);
    return {};
  };
  meeting_pi::MeetingPiState registry(std::move(links));
  auto found = registry.session({.scope = std::string(64, 'a')}, "bench", "bench");
  if (!found) {
    state.SkipWithError(found.error().c_str());
    return;
  }
  const std::shared_ptr<meeting_pi::MeetingPiSession> session = found->session;
  double seconds = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      latencies.clear();
    }
    const std::string id = meeting_pi::random_uuid();
    (void)session->begin_request(id);
    const auto started = std::chrono::steady_clock::now();
    boost::asio::io_context context;
    json prompt = meeting_pi::prompt_command(
        {.request_id = id, .prompt = std::to_string(delta_lines) + " " + std::to_string(rate)});
    auto answer = boost::asio::co_spawn(
        context, session->request(std::move(prompt), std::chrono::seconds(60)),
        boost::asio::use_future);
    context.run();
    const meeting_pi::Reply reply = answer.get();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    session->finish_request(id);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
  }
  std::vector<std::int64_t> sorted;
  {
    std::lock_guard lock(mutex);
    sorted = latencies;
  }
  std::ranges::sort(sorted);
  if (!sorted.empty()) {
    state.counters["lines_per_s"] =
        static_cast<double>(delta_lines) * static_cast<double>(state.iterations()) / seconds;
    state.counters["p50_ms"] = static_cast<double>(sorted[sorted.size() / 2]) / 1e6;
    state.counters["p99_ms"] = static_cast<double>(sorted[sorted.size() * 99 / 100]) / 1e6;
  }
  registry.shutdown_all();
  std::filesystem::remove(script);
}
// Paced at 50,000 lines per second, and as fast as the worker writes.
BENCHMARK(MeetingPiTextDeltas)
    ->Arg(50'000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void MeetingPiSseEvent(benchmark::State& state) {
  const std::string filler(30 * 1024 * 1024, 'x');
  const std::string stream =
      R"(data: {"type":"web_search","id":"w1","status":"done","pad":")" + filler + "\"}\n\n";
  constexpr std::size_t piece = 4'096;
  for (auto _ : state) {
    meeting_pi::transport::SseBuffer buffer;
    std::size_t events = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      if (!buffer.append(std::string_view(stream).substr(at, piece))) {
        state.SkipWithError("buffer refused");
        return;
      }
      while (std::optional<std::string> block = buffer.take()) {
        auto parsed = meeting_pi::transport::parse_sse_event(*block);
        if (!parsed || !*parsed) continue;
        auto event = meeting_pi::transport::sanitize_model_event(std::move(**parsed));
        if (event) ++events;
      }
    }
    if (events != 1) state.SkipWithError("event not read");
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(MeetingPiSseEvent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
