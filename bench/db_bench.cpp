// The per-user encrypted database: the keyed open that every write pays, cold
// (first open of the process: the key derivation runs) and warm (session key and
// derived raw key cached, schema current), and a meeting's worth of transcript
// entries (10,000 of about the size speech-to-text produces) inserted into the
// real transcript table in one transaction.
//
// The bundled library's page crypto provider, keeping its OpenSSL objects
// between pages instead of the stock provider's per-page set-up (alternating
// runs of one binary, release, load about 8): BM_OpenEncryptedWarm 2.7-3.5 ->
// 2.4-2.6 ms; BM_InsertTranscriptEntries10k 1,460-1,670 -> 1,400-1,410 ms of
// CPU, most of it the rows' own work rather than their pages' encryption.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/env.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "platform/sqlite/sqlite.h"

namespace {

namespace fs = std::filesystem;
namespace connection = db::user_db::connection;
namespace host = db::user_db::host;
namespace sqlite = platform::sqlite;

constexpr int transcript_rows = 10'000;

// One signed-in user with a stored key, in a temporary config folder.
class BenchHost {
 public:
  BenchHost() {
    std::string pattern = (fs::temp_directory_path() / "bv-db-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    env_ = std::make_unique<core::env::FakeEnv>(
        std::initializer_list<std::pair<const std::string, std::string>>{
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"HOME", dir_.string()}});
    log_ = std::make_unique<db::user_db::plog::PersistenceLog>(
        db::user_db::plog::Options{.env = env_.get(), .folder = dir_ / "logs"});
    host_.env = env_.get();
    host_.temp_dir = dir_ / "tmp";
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("bench-user"); };
    host_.stored_key = [](std::string_view) -> std::optional<std::string> {
      return std::string("bench-database-key-0123456789abcdef");
    };
    host_.may_wait_for_runtime = [] { return false; };
    host_.persistence_log = log_.get();
  }
  ~BenchHost() {
    connection::invalidate_user_read_conn();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const host::Host& host() const { return host_; }

 private:
  fs::path dir_;
  std::unique_ptr<core::env::FakeEnv> env_;
  std::unique_ptr<db::user_db::plog::PersistenceLog> log_;
  host::Host host_;
};

sqlite::Connection open_or_die(const host::Host& h, benchmark::State& state) {
  auto db = connection::prepare_and_open(h);
  if (!db.has_value()) {
    state.SkipWithError(db.error().c_str());
    std::abort();
  }
  return std::move(db->connection);
}

void BM_OpenEncryptedCold(benchmark::State& state) {
  BenchHost bench;
  { open_or_die(bench.host(), state); }  // creates and migrates the file
  for (auto _ : state) {
    state.PauseTiming();
    connection::invalidate_user_read_conn();  // as at process start
    state.ResumeTiming();
    sqlite::Connection db = open_or_die(bench.host(), state);
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenEncryptedCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenEncryptedWarm(benchmark::State& state) {
  BenchHost bench;
  { open_or_die(bench.host(), state); }
  for (auto _ : state) {
    sqlite::Connection db = open_or_die(bench.host(), state);
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_OpenEncryptedWarm)->Unit(benchmark::kMillisecond);

void BM_InsertTranscriptEntries10k(benchmark::State& state) {
  BenchHost bench;
  sqlite::Connection db = open_or_die(bench.host(), state);
  if (!db.exec("INSERT INTO conversations (id, title, created_at, updated_at) "
               "VALUES ('bench-meeting', 'Bench meeting', 0, 0)")
           .has_value()) {
    state.SkipWithError("could not create the meeting card");
    return;
  }
  // About two spoken sentences, as one speech-to-text entry carries.
  const std::string text =
      "So the plan for this quarter is to finish the migration of the billing service first, "
      "and then we look at the reporting pipeline once the numbers from finance are in.";
  for (auto _ : state) {
    state.PauseTiming();
    (void)db.exec("DELETE FROM conversation_transcript_entries");
    state.ResumeTiming();
    auto tx = db.begin(sqlite::TransactionKind::immediate);
    auto insert = db.prepare(
        "INSERT INTO conversation_transcript_entries (conversation_id, ordinal, entry_id, "
        "timestamp, text, speaker_tag, is_resume_divider, entry_json) "
        "VALUES ('bench-meeting', ?1, ?2, ?3, ?4, ?5, 0, ?6)");
    if (!tx.has_value() || !insert.has_value()) {
      state.SkipWithError("could not start the inserts");
      return;
    }
    for (int i = 0; i < transcript_rows; ++i) {
      const std::string id = "entry-" + std::to_string(i);
      const std::int64_t timestamp = 1'767'225'600'000 + std::int64_t{i} * 1'500;
      const std::string speaker = i % 3 == 0 ? "mic" : "speaker_" + std::to_string(i % 4);
      const std::string json = "{\"id\":\"" + id + "\",\"text\":\"" + text +
                               "\",\"timestamp\":" + std::to_string(timestamp) +
                               ",\"speakerTag\":\"" + speaker + "\",\"isResumeDivider\":false}";
      (void)insert->bind_int64(1, i);
      (void)insert->bind_text(2, id);
      (void)insert->bind_int64(3, timestamp);
      (void)insert->bind_text(4, text);
      (void)insert->bind_text(5, speaker);
      (void)insert->bind_text(6, json);
      if (!insert->step().has_value()) {
        state.SkipWithError("insert failed");
        return;
      }
      insert->reset();
    }
    if (!tx->commit().has_value()) {
      state.SkipWithError("commit failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * transcript_rows);
}
BENCHMARK(BM_InsertTranscriptEntries10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
