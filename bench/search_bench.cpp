// Keyword meeting search over a large history: 1,000 meetings of 500
// transcript lines each (half a million lines), in an encrypted database with
// the real schema. Queries: a word in one meeting only, a word in every meeting
// (the newest cards answer), a word in none, and a word in every line of the 20
// oldest meetings only (10,000 lines: the text index finds them, and each has to
// be mapped to its card). Target: under 10 ms each; the plain scan (the index
// path's fallback) is measured beside the indexed search.
//
// Mapping the found lines (release, load 8 to 11): each of the 10,000 lines of
// the old meetings was looked up for its card inside the query (and the index
// matched twice, once to count), 18.1 ms; with the lines of a card taken as one
// span where they lie together and one match, 3.0 ms. The other indexed kinds:
// a rare word 0.76 -> 0.36 ms, no match 0.85 -> 0.33 ms, a common word 4.4 ->
// 3.8 ms.
//
// The rows are written at the schema version before the text index, and the
// index's migration then back-fills them: its time and the index's size on disk
// are reported as counters (backfill_s, index_MB, db_MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/user_db/encryption.h"
#include "db/user_db/keyword_search.h"
#include "db/user_db/schema.h"
#include "platform/sqlite/sqlite.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;

constexpr int meetings = 1'000;
constexpr int lines_per_meeting = 500;

// The database, built once for the whole program.
class History {
 public:
  History() {
    std::string pattern = (fs::temp_directory_path() / "bv-search-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    sqlite::Options options;
    options.key = sqlite::RawKey{};
    options.key->fill(7);
    auto opened = sqlite::Connection::open(dir_ / "brisvale.db", options);
    if (!opened.has_value()) std::abort();
    connection_.emplace(std::move(*opened));
    const auto all = db::user_db::schema::migrations();
    if (!db::user_db::encryption::run_migrations(*connection_, all.first(version_before_index))
             .has_value()) {
      std::abort();
    }
    fill();
    const auto start = std::chrono::steady_clock::now();
    if (!db::user_db::encryption::run_migrations(*connection_).has_value()) std::abort();
    backfill_s_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    index_bytes_ = scalar(
        "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'meeting\\_text\\_index%' ESCAPE '\\'");
    db_bytes_ = scalar("SELECT sum(pgsize) FROM dbstat");
  }
  ~History() {
    connection_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  sqlite::Connection& connection() { return *connection_; }
  double backfill_s() const { return backfill_s_; }
  double index_mb() const { return static_cast<double>(index_bytes_) / 1e6; }
  double db_mb() const { return static_cast<double>(db_bytes_) / 1e6; }

 private:
  void fill() {
    auto tx = connection_->begin(sqlite::TransactionKind::immediate);
    auto card = connection_->prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at, summary) "
        "VALUES (?1, ?2, ?3, ?3, ?4)");
    auto line = connection_->prepare(
        "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, text, "
        "entry_json) VALUES (?1, ?2, ?3, ?4, '{}')");
    if (!tx.has_value() || !card.has_value() || !line.has_value()) std::abort();
    for (int m = 0; m < meetings; ++m) {
      const std::string id = "meeting-" + std::to_string(m);
      (void)card->bind_text(1, id);
      (void)card->bind_text(2, "Weekly sync " + std::to_string(m));
      (void)card->bind_int64(3, 1'700'000'000'000 + m);
      (void)card->bind_text(4, "We went through the roadmap and the open questions.");
      if (!card->step().has_value()) std::abort();
      card->reset();
      for (int l = 0; l < lines_per_meeting; ++l) {
        std::string text = "[R" + std::to_string(l % 4 + 1) +
                           "] so I think we should look at the numbers again before the review "
                           "and make sure everyone agrees on line " +
                           std::to_string(l) + " everywhere";
        if (m == 500 && l == 250) text += " zanzibar";
        if (m < 20) text += " archived";
        (void)line->bind_text(1, id);
        (void)line->bind_int64(2, l);
        (void)line->bind_int64(3, l * 1'000);
        (void)line->bind_text(4, text);
        if (!line->step().has_value()) std::abort();
        line->reset();
      }
    }
    if (!tx->commit().has_value()) std::abort();
  }

  std::int64_t scalar(const char* sql) {
    auto statement = connection_->prepare(sql);
    if (!statement.has_value() || !statement->step().has_value()) std::abort();
    return statement->column_int64(0);
  }

  // The last version without the text index: its migration back-fills the rows.
  static constexpr std::size_t version_before_index = 26;

  fs::path dir_;
  std::optional<sqlite::Connection> connection_;
  double backfill_s_ = 0;
  std::int64_t index_bytes_ = 0;
  std::int64_t db_bytes_ = 0;
};

History& history() {
  static History h;
  return h;
}

namespace ks = db::user_db::keyword_search;

void run_query(benchmark::State& state, const std::string& query, ks::Plan plan) {
  History& h = history();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = ks::search_with_conn(h.connection(), query, 8, plan);
    if (!found.has_value()) {
      state.SkipWithError(found.error().c_str());
      return;
    }
    hits = found->size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["lines"] = meetings * lines_per_meeting;
  state.counters["backfill_s"] = h.backfill_s();
  state.counters["index_MB"] = h.index_mb();
  state.counters["db_MB"] = h.db_mb();
}

void BM_KeywordSearchRareWord(benchmark::State& state) {
  run_query(state, "zanzibar", ks::Plan::indexed);
}
void BM_KeywordSearchCommonWord(benchmark::State& state) {
  run_query(state, "numbers", ks::Plan::indexed);
}
void BM_KeywordSearchNoMatch(benchmark::State& state) {
  run_query(state, "no such phrase", ks::Plan::indexed);
}
void BM_KeywordSearchCommonInOldMeetings(benchmark::State& state) {
  run_query(state, "archived", ks::Plan::indexed);
}
void BM_KeywordScanRareWord(benchmark::State& state) {
  run_query(state, "zanzibar", ks::Plan::scan);
}
void BM_KeywordScanCommonWord(benchmark::State& state) {
  run_query(state, "numbers", ks::Plan::scan);
}
void BM_KeywordScanNoMatch(benchmark::State& state) {
  run_query(state, "no such phrase", ks::Plan::scan);
}

BENCHMARK(BM_KeywordSearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchCommonInOldMeetings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordScanRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordScanCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordScanNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
