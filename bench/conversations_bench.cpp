// The meeting-records store on a keyed database (a fixed raw key, as the keyed
// open leaves it):
//  - live transcript append: a batch of 20 new lines to a card that already holds
//    100 or 10,000 lines, so the two costs can be compared (the append must not
//    grow with the meeting);
//  - append throughput: lines stored per second in batches of 20;
//  - the full card list (every card with transcript and chat) over 1,000 cards of
//    50 lines and 4 messages each. The read issues a fixed number of statements
//    (messages, transcript rows, cards) whatever the card count; the counter
//    "statements" reports it, and "cards" the number returned;
//  - the spool line log's write of one shown line beside the encrypted database
//    (directly and through its command), with per-line p50 and p99, and what a
//    running meeting's log adds to each keyed open's merge pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/runtime.h"
#include "db/user_db/conversations/read.h"
#include "db/user_db/conversations/transcript_append.h"
#include "db/user_db/conversations/write.h"
#include "db/user_db/encryption.h"
#include "db/user_db/host.h"
#include "db/user_db/spool/commands.h"
#include "db/user_db/spool/line_log.h"
#include "db/user_db/spool/reconcile.h"
#include "db/user_db/spool/spool.h"
#include "platform/sqlite/sqlite.h"

namespace {

namespace fs = std::filesystem;
namespace conv = db::user_db::conversations;
namespace spool = db::user_db::spool;
namespace spool_commands = db::user_db::spool_commands;
namespace sqlite = platform::sqlite;

constexpr int batch_lines = 20;

class BenchDb {
 public:
  // The database file at `file` inside a temporary folder of its own.
  explicit BenchDb(const fs::path& file = "brisvale.db") {
    std::string pattern = (fs::temp_directory_path() / "bv-conv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = dir_ / file;
    fs::create_directories(path_.parent_path());
    sqlite::Options options;
    sqlite::RawKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    options.key = key;
    auto opened = sqlite::Connection::open(path_, options);
    if (!opened.has_value()) throw std::runtime_error(opened.error());
    db_.emplace(std::move(*opened));
    // Write-ahead logging, as the application opens the user database.
    if (auto wal = db_->exec("PRAGMA journal_mode = WAL;"); !wal.has_value()) {
      throw std::runtime_error(wal.error());
    }
    auto migrated = db::user_db::encryption::run_migrations(*db_);
    if (!migrated.has_value()) throw std::runtime_error(migrated.error());
  }
  ~BenchDb() {
    db_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  sqlite::Connection& db() { return *db_; }
  const fs::path& dir() const { return dir_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path dir_;
  fs::path path_;
  std::optional<sqlite::Connection> db_;
};

// A line of about the size speech-to-text produces.
nlohmann::json line(const std::string& card, std::int64_t n) {
  return {{"id", card + "-u" + std::to_string(n)},
          {"text", "[R1] and then we went through the quarterly numbers line " + std::to_string(n)},
          {"timestamp", 1'700'000'000'000 + n * 1'500},
          {"speakerTag", "R1"}};
}

conv::ConversationTranscriptProgress batch(const std::string& card, std::int64_t first, int count) {
  conv::ConversationTranscriptProgress p;
  p.conversation_id = card;
  p.title = "Weekly sync";
  p.created_at = 1'700'000'000'000;
  p.updated_at = 1'700'000'000'000 + first;
  for (int i = 0; i < count; ++i) p.transcript_entries.push_back(line(card, first + i));
  return p;
}

void fill(sqlite::Connection& db, const std::string& card, std::int64_t lines) {
  for (std::int64_t done = 0; done < lines; done += 500) {
    const int count = static_cast<int>(std::min<std::int64_t>(500, lines - done));
    auto r = conv::append_transcript_progress(db, batch(card, done, count));
    if (!r.has_value()) throw std::runtime_error(r.error());
  }
}

// Appends 20 new lines per iteration to a card that starts with range(0) lines.
void BM_AppendBatch(benchmark::State& state) {
  BenchDb db;
  const std::int64_t existing = state.range(0);
  fill(db.db(), "card", existing);
  std::int64_t next = existing;
  for (auto _ : state) {
    auto r = conv::append_transcript_progress(db.db(), batch("card", next, batch_lines));
    if (!r.has_value() || r->appended_entries != batch_lines) {
      state.SkipWithError("append failed");
      break;
    }
    next += batch_lines;
  }
  state.counters["lines_before"] = static_cast<double>(existing);
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch_lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendBatch)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same batch sent again: every line is found stored, nothing is written.
void BM_AppendReplay(benchmark::State& state) {
  BenchDb db;
  fill(db.db(), "card", state.range(0));
  const auto replay = batch("card", state.range(0) - batch_lines, batch_lines);
  for (auto _ : state) {
    auto r = conv::append_transcript_progress(db.db(), replay);
    if (!r.has_value() || r->appended_entries != 0) {
      state.SkipWithError("replay stored lines");
      break;
    }
  }
}
BENCHMARK(BM_AppendReplay)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_GetAllConversations(benchmark::State& state) {
  BenchDb db;
  const auto cards = static_cast<int>(state.range(0));
  for (int c = 0; c < cards; ++c) {
    const std::string id = "card-" + std::to_string(c);
    db::user_db::records::ChatConversationIO card{
        .id = id, .title = "Meeting " + std::to_string(c), .created_at = 1, .updated_at = c + 1};
    card.summary = "A summary of the meeting with a few sentences in it.";
    card.messages.emplace();
    for (int m = 0; m < 4; ++m) {
      card.messages->push_back({.id = id + "-m" + std::to_string(m),
                                .role = m % 2 == 0 ? "user" : "assistant",
                                .content = "What did we decide about the launch date?",
                                .timestamp = m});
    }
    if (!conv::create_conversation(db.db(), card).has_value()) {
      state.SkipWithError("create failed");
      return;
    }
    fill(db.db(), id, 50);
  }
  std::size_t returned = 0;
  for (auto _ : state) {
    auto all = conv::read_all_conversations(db.db());
    if (!all.has_value()) {
      state.SkipWithError(all.error().c_str());
      break;
    }
    returned = all->size();
    benchmark::DoNotOptimize(all);
  }
  state.counters["cards"] = static_cast<double>(returned);
  // Messages, transcript rows, cards: one statement each, independent of range(0).
  state.counters["statements"] = 3;
}
BENCHMARK(BM_GetAllConversations)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The line log's write for one shown transcript line, in the spool folder beside
// the user's encrypted database: the spool-form line built, written and flushed to
// the disk (fdatasync). "p50_us" and "p99_us" are per line; the goal is a median
// under 2 ms. The command form adds the blocking-pool hop the interface's call
// takes.
class LineLogBench {
 public:
  LineLogBench()
      : db_("config/io.brisvale.brisvale/profiles/bench-user/brisvale.db"),
        env_{{"XDG_CONFIG_HOME", (db_.dir() / "config").string()},
             {"HOME", (db_.dir() / "home").string()}},
        spool_(spool::Options{.last_session_uid = [] { return std::optional<std::string>(); }}) {
    host_.env = &env_;
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("bench-user"); };
  }
  const db::user_db::host::Host& host() const { return host_; }
  spool::Spool& spool() { return spool_; }
  sqlite::Connection& db() { return db_.db(); }
  const fs::path& db_path() const { return db_.path(); }

 private:
  BenchDb db_;
  core::env::FakeEnv env_;
  db::user_db::host::Host host_;
  spool::Spool spool_;
};

constexpr const char* bench_card = "sysaudio_conv_1700000000000_bench0001";

nlohmann::json card_meta(std::int64_t updated_at) {
  return {{"conversationId", bench_card},
          {"title", "Meeting - 2023-11-14 22:13"},
          {"createdAt", 1'700'000'000'000},
          {"updatedAt", updated_at},
          {"meetingId", "backend-meeting-1"}};
}

// Times `append(n)` for line n once per iteration and reports the per-line p50 and
// p99; an append's error ends the run.
void time_lines(benchmark::State& state,
                const std::function<Result<std::string>(std::int64_t n)>& append) {
  std::vector<double> micros;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Result<std::string> written = append(n++);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (!written.has_value()) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_LineLogAppend(benchmark::State& state) {
  LineLogBench bench;
  spool::LineLogs logs;
  time_lines(state, [&](std::int64_t n) -> Result<std::string> {
    BV_ASSIGN_OR_RETURN(const fs::path file,
                        logs.append(bench.host(), bench.spool(), card_meta(1'700'000'000'000 + n),
                                    line(bench_card, n)));
    return file.string();
  });
}
BENCHMARK(BM_LineLogAppend)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

void BM_LineLogAppendCommand(benchmark::State& state) {
  LineLogBench bench;
  spool::LineLogs logs;
  core::async::Runtime runtime(core::async::RuntimeOptions{.threads = 1});
  runtime.start();
  spool_commands::Deps deps;
  deps.host = {std::shared_ptr<const db::user_db::host::Host>(), &bench.host()};
  deps.spool = &bench.spool();
  deps.line_logs = &logs;
  time_lines(state, [&](std::int64_t n) {
    return runtime
        .spawn(spool_commands::spool_append_transcript_line_with(
            deps, card_meta(1'700'000'000'000 + n), line(bench_card, n)))
        .wait();
  });
}
BENCHMARK(BM_LineLogAppendCommand)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

// What a running meeting's line log adds to every keyed open during the meeting:
// the merge pass finds the log, cannot take its lock, and passes over it.
void BM_MergePassOverARunningLineLog(benchmark::State& state) {
  LineLogBench bench;
  spool::LineLogs logs;
  for (std::int64_t n = 0; n < 200; ++n) {
    if (!logs.append(bench.host(), bench.spool(), card_meta(n), line(bench_card, n)).has_value()) {
      state.SkipWithError("append failed");
      return;
    }
  }
  spool::Reconciler reconciler({.append = [](sqlite::Connection&, const spool::TranscriptBatch&)
                                    -> std::expected<spool::AppendCounts, spool::AppendRefusal> {
    return spool::AppendCounts{};
  }});
  for (auto _ : state) {
    const spool::PassSummary pass =
        reconciler.reconcile_into(bench.host(), bench.db_path(), "bench-user", bench.db());
    if (pass.merged != 0) {
      state.SkipWithError("the running log was merged");
      break;
    }
  }
}
BENCHMARK(BM_MergePassOverARunningLineLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
