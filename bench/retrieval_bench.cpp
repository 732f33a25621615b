// Meeting retrieval over a large index: 1,000 meetings of 500 stored turns each
// (half a million entries), embedded by a stand-in sentence model (each word a
// fixed pseudo-random direction, tests/rag/fake_sentence_model.h: the vector
// leg takes part only with a model), in an encrypted user database.
//
//   BM_TwoLanes          the two-lane retrieval on its hybrid path (no literal
//                        terms): target p50 under 50 ms; the legs are measured
//                        beside it (BM_VectorLeg, BM_FullTextLeg,
//                        BM_PriorFullTextLeg, BM_GrepLeg)
//   BM_FirstSearch       the store opened afresh and its first vector search,
//                        which loads the vector mirror: target under 1 s, the
//                        mirror under 200 MB (counter mirror_MB: the bytes of
//                        its arrays and its rowid map)
//   BM_StoreDirect       storing one entry directly: target 1,500 entries/s
//   BM_TrySubmit         handing a live turn to the meeting's worker: never waits
//
// The vector leg scans every vector's 4-bit code (no partition key: a partition
// by meeting would change which entries the leg can return) in the in-memory
// mirror, loaded from the code table by the first search (inside the first
// repetition of BM_TwoLanes), and orders the candidates it keeps by their exact
// distances. BRISVALE_RAG_BENCH_MEETINGS and _TURNS shrink the
// index for a quick run; BRISVALE_RAG_BENCH_STORES fixes BM_StoreDirect's
// number of stores (equal work for instruction counts under callgrind). BRISVALE_RAG_BENCH_DIR
// names a folder that keeps the filled index for later runs (filled once, never removed).
//
// The mirror's codes (release, full index, load 6 to 9, the file in the
// system's cache). Before: the mirror held every vector as 384 floats, 768 MB of
// arrays for half a million entries, and the first search read vec0's chunks
// for 6.9 s (the first BM_TwoLanes repetition); on that hash-embedded index
// (the vector leg then took part with hash vectors) BM_TwoLanes p50 38.7 ms,
// BM_VectorLeg 21.7 ms, BM_FullTextLeg 0.48 ms, BM_PriorFullTextLeg 18 ms,
// BM_GrepLeg 1.2 ms. After: mirror_MB 131 to 133, BM_FirstSearch 500 to 830 ms
// (the code table, about 115 MB of pages, read and decrypted; counting its rows
// first, a second full read, cost 150 ms more), BM_TwoLanes p50 35.6 to 42 ms,
// BM_VectorLeg 8 to 10 ms (the codes' integer sums, then the exact distances of
// up to 64 candidates read from rag_vector_floats: read from vec0 instead, each
// walked its chunk's pages and the two lanes took 175 to 240 ms),
// BM_FullTextLeg 0.3 ms, BM_PriorFullTextLeg 28 to 32 ms, BM_GrepLeg 1.7 to
// 2.3 ms, BM_StoreDirect 1,400 to 1,900 entries/s (a vector now also writes its
// code and float rows). The file grows from 0.94 to 2.0 GB: the floats by rowid
// (0.8 GB) and the codes (0.1 GB) beside vec0's own copy.
//
// The scoped full-text legs rank the scope's rows themselves (rag/fts_rank.h):
// the word counts bm25 needs are kept between queries and follow inserts, so a
// leg reads only its scope's rows. BM_StoreDirect stores from one thread (its
// rate over CPU time, as before); BM_StoreDirectConcurrent from eight, whose
// stores share commits (rate over wall time).
//
// Last measured (release, full index, one kept index, machine shared, load
// about 9): BM_TwoLanes p50 418 ms before the own ranking, 46 ms after (43 to
// 80 ms as the load varies); BM_FullTextLeg 75 -> 1 ms; BM_PriorFullTextLeg
// 405 -> 45 ms (most of it reading the speaker's 12,500 rows); BM_VectorLeg
// 33 ms of CPU, 70 to 100 ms of wall time under load; BM_StoreDirect 490 ->
// 519 entries/s over CPU time (a commit per entry, encrypting its pages and
// syncing the log: the wall time per store is 2.5 to 8 ms with the load);
// BM_StoreDirectConcurrent 744 entries/s over wall time.
//
// Where a single store's CPU goes (perf, release, one thread, kept index): about
// 45 % is its commit, which writes some 21 pages to the log (the six secondary
// indexes about 7, the text index's new segment and its merges about 6, the
// vector chunk's blobs and rowid row about 6, the entry row, its id index and
// page 1 the rest). Each page is encrypted with a fresh IV and authenticated
// (AES 13 %, HMAC 7 %, IV generation 7 % of the CPU), written in two writes, and
// the log is synced: synchronous stays FULL, the build default, because the
// store's connection sets no synchronous level (the folder indexer lowers it to
// NORMAL for the connection's life); NORMAL measured 780-850 entries/s against
// 590-710 with FULL on the same small index. The row insert is about 25 % (vec0
// 10 %, recompiling its own statements per insert), the rest the entry's id,
// embedding and bookkeeping. Checked: the raw key needs no key derivation per
// connection, memory security is off (the library default), the page cache is
// 64 MB. Dropping idx_meeting_id would save about one page per commit, but the
// meeting history's order among entries of the same second comes from that
// index (its plan sorts idx_meeting_id's rows by timestamp), so it stays. On
// the full index with the disk less busy (load about 14): BM_StoreDirect 800
// to 980 entries/s over CPU time at 1.5 to 2 ms of wall time per store;
// BM_StoreDirectConcurrent 870 to 1,180 entries/s.
//
// Instruction counts (callgrind, BRISVALE_RAG_BENCH_STORES=400, two copies of
// the full kept index side by side): 3.32 M instructions per store, 80 % of
// them in the commit, which wrote 19.5 log frames per store (7,821 frames for
// 400); per frame HMAC-SHA512 about 99 k, AES about 25 k, the IV about 7 k
// instructions. The store's connection without SQLite's own mutex: 3.355 M ->
// 3.322 M per store (-1 %). Checked and left: cipher_memory_security is off
// (the library's default; it is a process-wide latch that the pragma can only
// switch on, so "= OFF" changes nothing; a test keeps it off); mmap_size has no
// effect on an encrypted file (the pager reads every page through the cipher,
// never through a mapping); wal_autocheckpoint: the 9 checkpoints of 400 stores
// cost 2 M instructions in all, and 8,000 pages against the default 1,000
// showed no difference beyond the load's spread, so the default stays; every
// one of the six secondary indexes is named by the schema, so none is dropped.
// What is left per store is the schema's own: the entry row, its id index, the
// six indexes, the text index's segment and merges, the vector chunk's blobs
// and rowid row, and a synced log. Timing at load 6 to 9: BM_StoreDirect 540
// to 670 entries/s over CPU time for both builds, paired runs within the spread.
//
// The bundled library's page crypto provider keeps its OpenSSL objects between
// pages (src/platform/sqlite/sqlcipher/cipher_provider.c): methods fetched
// once, one keyed HMAC context and one keyed cipher context per direction, IVs
// from a 4 KB random buffer. Per page HMAC-SHA512 99.2 k -> 83.8 k instructions
// (left: hashing the 4 KB page, 75 k, and the outer hash), AES 25.5 k -> 20.7 k
// (left: the CBC pass, 18 k), the IV 7.0 k -> under 0.1 k; per store 3.354 M ->
// 2.790 M instructions (-17 %). Measured with callgrind,
// BRISVALE_RAG_BENCH_STORES=400 on a kept index of 100 meetings x 500 turns,
// one binary switched between the two providers by the library's test seam.
// Timing, alternating runs at load 9 to 12: BM_StoreDirect 680-880 ->
// 795-1,075 entries/s over CPU time; BM_StoreDirectConcurrent 745-960 ->
// 730-1,035 entries/s over wall time (within the load's spread). The 1,500
// entries/s goal is still not met over CPU time: of the 2.79 M instructions per
// store about 2.05 M are the log pages' HMAC-SHA512 and AES-256-CBC, which the
// file format fixes (this machine's CPU has AES instructions, none for SHA-2);
// the rest is SQLite's own work.
//
// Group commit with eight writers (small kept index of 100 x 100, restored
// from one copy before each run, release): a group used to take only the
// stores waiting when it started, and a store that came back from the
// previous commit a moment later started the next group alone, so groups
// alternated around four (and two commits per eight stores, each with its
// log sync). A group now also takes the stores that arrive while its rows
// are written: 7 to 8 entries a commit, the leader idle about 0.1 ms between
// commits, per commit about 1.1 ms of rows written under the lock and 3 ms
// of commit (its pages' crypto and the log sync, 1.5 to 5 ms as the disk is
// busy). Paired runs, BM_StoreDirectConcurrent before -> after: load 1.5 to
// 2: 1,000-1,720 -> 1,210-2,050 entries/s; load 3.5 to 6:
// 640-1,580 -> 1,040-1,980; load 9 to 11: 420-820 -> 540-1,430. The rate
// over wall time follows the log sync's latency: eight stores share one sync
// at most. BM_StoreDirect (one thread, over CPU time) is unchanged, 590-1,370
// entries/s in both builds at load 1.5 to 6 (the machine's steal time moves
// it as much as the load does), 590-960 at load 9 to 11. Its store commits
// 19.6 log pages on average, each named by the schema or by the two index
// modules (measured from the log's frame headers against dbstat): the text
// index's data, docsize and idx rows (4.3), the entry row, its id index and
// six secondary indexes (8.5; the descending timestamp index splits often),
// page 1 as the file grows (0.2), pages taken since the map was read (1.2),
// the vector chunk's blob, the chunk row and its overflow, and the
// vector rowid row and its autoincrement counter (5.4). At 107 k
// instructions of crypto per page (2.05 M of 2.77 M per store), about 0.17 ms
// of system time (two writes per log page, the sync) and 2.9 first-touch page
// reads of a fresh process, 1,500 entries/s over CPU time is beyond one
// thread with this format and a synced log on that processor.
//
// On a processor with twice the crypto speed (openssl speed, 4 KB blocks:
// SHA-512 563 MB/s against 222, AES-256-CBC 1,160 MB/s against 635), release,
// full kept index, load 0.2 to 2, twelve runs: BM_StoreDirect 1,780 to 2,210
// entries/s over CPU time (a thirteenth 1,274), 618 to 740 us of wall time per
// store (1,350 to 1,620 entries/s), 1,654 at load 9; BM_StoreDirectConcurrent
// 3,370 to 3,720 entries/s over wall time; BM_TwoLanes p50 21 to 23 ms;
// BM_TrySubmit 105 to 122 ns.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/runtime.h"
#include "db/backend/meeting_indexer.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "rag/embedding.h"
#include "rag/fake_sentence_model.h"
#include "rag/grep.h"
#include "rag/lifecycle.h"
#include "rag/repository.h"
#include "rag/retrieval.h"
#include "rag/vec_mirror.h"
#include "rag/vec_storage.h"

namespace {

namespace fs = std::filesystem;

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

const char* const topics[] = {"budget",   "hiring", "roadmap", "pricing", "launch",
                              "security", "design", "support", "travel",  "metrics"};

// The store, filled once for the whole program.
class Index {
 public:
  Index() {
    if (const char* kept = std::getenv("BRISVALE_RAG_BENCH_DIR"); kept != nullptr) {
      dir_ = kept;
      keep_ = true;
      fs::create_directories(dir_);
    } else {
      std::string pattern = (fs::temp_directory_path() / "bv-rag-bench-XXXXXX").string();
      dir_ = ::mkdtemp(pattern.data());
    }
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("HOME", (dir_ / "home").string());
    host_.env = &env_;
    host_.temp_dir = dir_ / "tmp";
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("bench"); };
    host_.stored_key = [](std::string_view) -> std::optional<std::string> { return "bench-key"; };
    // Never destroyed: it stands in the process's place for the whole run.
    static auto* const model = new rag_test::FakeModelEmbedder();
    (void)model;
    if (!db::user_db::connection::prepare_and_open(host_).has_value()) std::abort();
    if (!rag::commands::ensure_rag_for_current_user(host_).has_value()) std::abort();
    meetings_ = setting("BRISVALE_RAG_BENCH_MEETINGS", 1'000);
    const int turns = setting("BRISVALE_RAG_BENCH_TURNS", 500);
    const fs::path filled = dir_ / "filled";
    if (keep_ && fs::exists(filled)) return;
    for (int m = 0; m < meetings_; ++m) {
      std::vector<rag::repository::NewEntry> batch;
      batch.reserve(static_cast<std::size_t>(turns));
      for (int t = 0; t < turns; ++t) {
        batch.push_back({.speaker_id = fmt::format("speaker-{}", (m + t) % 40),
                         .text = fmt::format("turn {} of meeting {} about {} and {}", t, m,
                                             topics[t % 10], topics[(t + m) % 10]),
                         .verified = true,
                         .meeting_id = fmt::format("meeting-{}", m),
                         .entry_type = "chat"});
      }
      if (!rag::repository::store_conversations(batch).has_value()) std::abort();
    }
    if (keep_) std::ofstream(filled) << meetings_ << " x " << turns << "\n";
  }
  ~Index() {
    rag::commands::reset_rag_state();
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int meetings() const { return meetings_; }
  const db::user_db::host::Host& host() const { return host_; }

 private:
  fs::path dir_;
  bool keep_ = false;
  core::env::FakeEnv env_;
  db::user_db::host::Host host_;
  int meetings_ = 0;
};

Index& index() {
  static Index instance;
  return instance;
}

constexpr const char* hybrid_query = "what did they say about the roadmap and pricing";

void BM_TwoLanes(benchmark::State& state) {
  Index& idx = index();
  int m = 0;
  for (auto _ : state) {
    const std::string meeting = fmt::format("meeting-{}", m++ % idx.meetings());
    auto lanes = rag::retrieval::retrieve_meeting_context_lanes(
        meeting, std::string("speaker-3"), hybrid_query, 5, 5, std::nullopt, std::nullopt);
    if (!lanes.has_value()) state.SkipWithError(lanes.error().c_str());
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_TwoLanes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    });

void BM_VectorLeg(benchmark::State& state) {
  index();
  // Two queries in turn: the mirror keeps its last answer, and each iteration
  // here should scan.
  const std::vector<float> queries[] = {
      *rag::embedding::generate_text_embedding(hybrid_query),
      *rag::embedding::generate_text_embedding("what was decided about the launch budget")};
  std::size_t n = 0;
  for (auto _ : state) {
    auto hits =
        rag::vec_storage::search_vec_by_meeting(queries[n++ % 2], "meeting-7", 30, std::nullopt);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_VectorLeg)->Unit(benchmark::kMillisecond);

// A start: the store opened afresh (the mirror goes with the old connection)
// and its first vector search.
void BM_FirstSearch(benchmark::State& state) {
  Index& idx = index();
  const std::vector<float> query = *rag::embedding::generate_text_embedding(hybrid_query);
  for (auto _ : state) {
    state.PauseTiming();
    rag::commands::reset_rag_state();
    if (!rag::commands::ensure_rag_for_current_user(idx.host()).has_value()) std::abort();
    state.ResumeTiming();
    auto hits = rag::vec_storage::search_vec_by_meeting(query, "meeting-7", 30, std::nullopt);
    if (!hits.has_value()) state.SkipWithError(hits.error().c_str());
    benchmark::DoNotOptimize(hits);
  }
  state.counters["mirror_MB"] = static_cast<double>(rag::vec_mirror::memory_bytes()) / 1e6;
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullTextLeg(benchmark::State& state) {
  index();
  for (auto _ : state) {
    auto hits =
        rag::vec_storage::search_fts_by_meeting(hybrid_query, "meeting-7", 30, std::nullopt);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_FullTextLeg)->Unit(benchmark::kMillisecond);

// The full-text leg of the speaker-memory lane: one speaker across every other
// meeting.
void BM_PriorFullTextLeg(benchmark::State& state) {
  index();
  for (auto _ : state) {
    auto hits = rag::vec_storage::search_fts_by_speaker_excluding_meeting(
        hybrid_query, "speaker-3", "meeting-7", 30, std::nullopt);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_PriorFullTextLeg)->Unit(benchmark::kMillisecond);

void BM_GrepLeg(benchmark::State& state) {
  index();
  for (auto _ : state) {
    auto hits = rag::grep::retrieve_grep_context({}, std::string("meeting-7"), {},
                                                 "find the roadmap", 5, {});
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_GrepLeg)->Unit(benchmark::kMillisecond);

void BM_StoreDirect(benchmark::State& state) {
  index();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto id = rag::repository::store_conversation(
        {.speaker_id = "speaker-1",
         .text = fmt::format("a directly stored turn number {}", n++),
         .verified = true,
         .meeting_id = std::string("meeting-direct"),
         .entry_type = "chat"});
    if (!id.has_value()) state.SkipWithError(id.error().c_str());
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_StoreDirect)
    ->Unit(benchmark::kMicrosecond)
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (const char* n = std::getenv("BRISVALE_RAG_BENCH_STORES")) b->Iterations(std::atoi(n));
    });

// Direct stores from eight blocking-pool-like threads at once, as the ingest
// worker, the commands and the live meeting store side by side: stores that
// arrive while a commit runs share the next one. Rate over wall time.
void BM_StoreDirectConcurrent(benchmark::State& state) {
  index();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto id = rag::repository::store_conversation(
        {.speaker_id = fmt::format("speaker-{}", state.thread_index()),
         .text =
             fmt::format("a concurrently stored turn {} of thread {}", n++, state.thread_index()),
         .verified = true,
         .meeting_id = std::string("meeting-direct"),
         .entry_type = "chat"});
    if (!id.has_value()) state.SkipWithError(id.error().c_str());
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_StoreDirectConcurrent)->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

void BM_TrySubmit(benchmark::State& state) {
  index();
  namespace indexer = db::backend::meeting_indexer;
  core::async::runtime().spawn(indexer::start_for_meeting("meeting-live")).wait();
  std::int64_t accepted = 0;
  for (auto _ : state) {
    accepted += indexer::try_submit({.speaker_id = "s",
                                     .text = "a live turn of the meeting",
                                     .timestamp = 1,
                                     .verified = true,
                                     .entry_type = "chat",
                                     .source_kind = "transcript"},
                                    "meeting-live")
                    ? 1
                    : 0;
  }
  state.counters["accepted"] = static_cast<double>(accepted);
  core::async::runtime().spawn(indexer::stop()).wait();
}
BENCHMARK(BM_TrySubmit)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
