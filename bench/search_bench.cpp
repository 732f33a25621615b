// Keyword meeting search over a large history: 1,000 meetings of 500
// transcript lines each (half a million lines), in an encrypted database with
// the real schema. Three queries: a word in one meeting only (every card is
// scanned to find it), a word in every meeting (the newest cards answer), and a
// word in none (the worst case: every line is read). Target: under 50 ms each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/user_db/encryption.h"
#include "db/user_db/keyword_search.h"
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
    if (!db::user_db::encryption::run_migrations(*connection_).has_value()) std::abort();
    fill();
  }
  ~History() {
    connection_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  sqlite::Connection& connection() { return *connection_; }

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

  fs::path dir_;
  std::optional<sqlite::Connection> connection_;
};

History& history() {
  static History h;
  return h;
}

void run_query(benchmark::State& state, const std::string& query) {
  sqlite::Connection& connection = history().connection();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = db::user_db::keyword_search::search_with_conn(connection, query, 8);
    if (!found.has_value()) {
      state.SkipWithError(found.error().c_str());
      return;
    }
    hits = found->size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["lines"] = meetings * lines_per_meeting;
}

void BM_KeywordSearchRareWord(benchmark::State& state) { run_query(state, "zanzibar"); }
void BM_KeywordSearchCommonWord(benchmark::State& state) { run_query(state, "numbers"); }
void BM_KeywordSearchNoMatch(benchmark::State& state) { run_query(state, "no such phrase"); }

BENCHMARK(BM_KeywordSearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
