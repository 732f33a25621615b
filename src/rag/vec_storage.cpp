#include "rag/vec_storage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <variant>

#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/embedding_codec.h"
#include "rag/fts_rank.h"
#include "rag/function_words.h"
#include "rag/storage.h"
#include "rag/vec_codes.h"
#include "rag/vec_mirror.h"

namespace rag::vec_storage {
namespace sqlite = platform::sqlite;
namespace {

constexpr std::uint64_t max_k = 4096;
// Candidates the vector leg orders by their exact distances at least (twice
// its limit when that is more): near the top the codes' error (a few
// thousandths of similarity) could swap entries that lie close together.
constexpr std::uint64_t exact_candidates = 64;

constexpr std::string_view meeting_source_condition =
    "(c.source_kind = 'transcript' OR (c.source_kind = 'user_prompt' AND c.speaker_id = "
    "'brisvale-local-user'))";

// The vector leg takes the k nearest rowids from the in-memory mirror of
// vec_conversations and reads each through this statement with the scope's
// conditions, in the order of nearness.
constexpr std::string_view vec_entry_select =
    "SELECT c.id, c.speaker_id, c.text, c.timestamp, c.verified, c.meeting_id, c.entry_type, "
    "c.source_kind FROM rag_entries c WHERE c.rowid = ?1";

using Value = std::variant<std::string, std::int64_t, std::vector<std::uint8_t>>;

struct Built {
  std::string sql;
  std::vector<Value> values;
};

void add_entry_types(Built& b, const EntryTypes& entry_types) {
  if (!entry_types.has_value() || entry_types->empty()) return;
  std::string placeholders;
  for (const std::string& type : *entry_types) {
    if (!placeholders.empty()) placeholders += ", ";
    b.values.emplace_back(type);
    placeholders += fmt::format("?{}", b.values.size());
  }
  b.sql += fmt::format(" AND c.entry_type IN ({})", placeholders);
}

std::string global_source_condition(const std::optional<std::string>& exclude_meeting_id,
                                    const EntryTypes& entry_types) {
  if (exclude_meeting_id.has_value()) return "c.source_kind = 'transcript' AND c.verified = 1";
  if (entry_types.has_value() &&
      std::find(entry_types->begin(), entry_types->end(), "summary") != entry_types->end()) {
    return "c.source_kind = 'summary'";
  }
  return "c.source_kind IN ('transcript', 'user_prompt')";
}

void add_global_filters(Built& b, const std::optional<std::string>& speaker_id,
                        const std::optional<std::string>& exclude_meeting_id,
                        const EntryTypes& entry_types) {
  b.sql += " AND " + global_source_condition(exclude_meeting_id, entry_types);
  if (speaker_id.has_value()) {
    b.values.emplace_back(*speaker_id);
    b.sql += fmt::format(" AND c.speaker_id = ?{}", b.values.size());
  }
  if (exclude_meeting_id.has_value()) {
    b.values.emplace_back(*exclude_meeting_id);
    b.sql += fmt::format(" AND c.meeting_id != ?{}", b.values.size());
  }
  add_entry_types(b, entry_types);
}

std::optional<models::ConversationEntry> read_leg_entry(const sqlite::Statement& row) {
  for (const int text_column : {0, 1, 2, 6, 7}) {
    if (row.column_type(text_column) == sqlite::ColumnType::null) return std::nullopt;
  }
  if (row.column_type(3) != sqlite::ColumnType::integer) return std::nullopt;
  if (row.column_type(4) != sqlite::ColumnType::integer) return std::nullopt;
  const std::int64_t verified = row.column_int64(4);
  if (verified < std::numeric_limits<std::int32_t>::min() ||
      verified > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  models::ConversationEntry entry;
  entry.id = row.column_text(0);
  entry.speaker_id = row.column_text(1);
  entry.text = row.column_text(2);
  entry.timestamp = row.column_int64(3);
  entry.verified = verified == 1;
  if (!row.is_null(5)) entry.meeting_id = row.column_text(5);
  entry.entry_type = row.column_text(6);
  entry.source_kind = row.column_text(7);
  return entry;
}

Status bind_all(sqlite::Statement& query, const Built& built) {
  for (std::size_t i = 0; i < built.values.size(); ++i) {
    const int param = static_cast<int>(i + 1);
    if (const auto* text = std::get_if<std::string>(&built.values[i])) {
      BV_TRY(query.bind_text(param, *text));
    } else if (const auto* number = std::get_if<std::int64_t>(&built.values[i])) {
      BV_TRY(query.bind_int64(param, *number));
    } else {
      BV_TRY(query.bind_blob(param, std::span<const std::uint8_t>(
                                        std::get<std::vector<std::uint8_t>>(built.values[i]))));
    }
  }
  return {};
}

// The entry at each ranked rowid, in rank order, through `entry_select` (its ?1
// is the rowid). A rowid whose row is gone or incomplete is skipped.
Result<std::vector<ScoredEntry>> read_ranked(
    sqlite::Connection& connection, const std::vector<std::pair<std::int64_t, double>>& ranked) {
  std::vector<ScoredEntry> out;
  if (ranked.empty()) return out;
  BV_ASSIGN_OR_RETURN(sqlite::Statement read, connection.prepare(vec_entry_select));
  for (const auto& [rowid, bm25] : ranked) {
    read.reset();
    BV_TRY(read.bind_int64(1, rowid));
    const Result<sqlite::Step> step = read.step();
    if (!step.has_value()) break;
    if (*step == sqlite::Step::done) continue;
    std::optional<models::ConversationEntry> entry = read_leg_entry(read);
    if (!entry.has_value()) continue;
    const double value = std::exp(bm25 / 10.0);
    out.push_back({std::move(*entry), static_cast<float>(std::clamp(value, 0.0, 1.0))});
  }
  return out;
}

// Binds the values a statement declares (the scope's conditions alone use
// ?2 onwards; without any the statement declares none).
Status bind_declared(sqlite::Statement& query, const Built& built) {
  const std::size_t declared = static_cast<std::size_t>(std::max(query.parameter_count(), 0));
  Built part{built.sql,
             {built.values.begin(), built.values.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               declared, built.values.size()))}};
  return bind_all(query, part);
}

// The scope's conditions for a statement that finds the scope's rows through
// an index: only the meeting or speaker column may drive it. Without statistics
// the planner may otherwise walk the source-kind index, whose values nearly
// every row shares.
std::string driven_by_owner(std::string conditions) {
  for (const std::string_view column : {"c.source_kind", "c.verified", "c.entry_type"}) {
    for (std::size_t at = conditions.find(column); at != std::string::npos;
         at = conditions.find(column, at + column.size() + 1)) {
      conditions.insert(at, "+");
    }
  }
  return conditions;
}

// The full-text leg. `scope` holds the scope's conditions on `c` (values from
// ?2, ?1 being the MATCH expression, the last value the limit). A scoped leg
// (`own`) reads the scope's rows through the meeting or speaker index and ranks
// them itself (fts_rank: bm25()'s scores and order without the table visiting
// every posting of each word); a leg over most of the store (`join`) asks the
// table to match and rank and joins each match to its entry. Either way the
// entries are read for the ranked rowids only.
enum class FtsShape { join, own };

Result<std::vector<ScoredEntry>> run_fts_leg(const Built& scope, FtsShape shape,
                                             const std::vector<std::string>& words) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));
  const std::size_t limit_param = scope.values.size();
  std::vector<std::pair<std::int64_t, double>> ranked;
  if (shape == FtsShape::own) {
    BV_ASSIGN_OR_RETURN(
        sqlite::Statement rows,
        connection->prepare(fmt::format("SELECT c.rowid, c.text FROM rag_entries c WHERE 1{}",
                                        driven_by_owner(scope.sql))));
    BV_TRY(bind_declared(rows, scope));
    const auto limit = static_cast<std::uint64_t>(std::get<std::int64_t>(scope.values.back()));
    BV_ASSIGN_OR_RETURN(const std::vector<fts_rank::Ranked> own,
                        fts_rank::rank_scope(lock, words, rows, limit));
    for (const fts_rank::Ranked& r : own) ranked.emplace_back(r.rowid, r.bm25);
    return read_ranked(*connection, ranked);
  }
  const std::string sql = fmt::format(
      "SELECT fts_conversations.rowid, bm25(fts_conversations) FROM fts_conversations JOIN "
      "rag_entries c ON fts_conversations.rowid = c.rowid WHERE fts_conversations MATCH ?1{} "
      "ORDER BY bm25(fts_conversations) LIMIT ?{}",
      scope.sql, limit_param);
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection->prepare(sql));
  BV_TRY(bind_all(query, scope));
  while (true) {
    const Result<sqlite::Step> step = query.step();
    if (!step.has_value() || *step == sqlite::Step::done) break;
    ranked.emplace_back(query.column_int64(0), query.column_double(1));
  }
  return read_ranked(*connection, ranked);
}

// The k nearest vectors of the model's space by their codes, then the scope's
// conditions on each in turn (the statement's ?1 is the rowid). The candidates
// kept, up to exact_candidates or twice the limit in the codes' order, are
// ordered by their exact distances (their floats, rag_vector_floats) and cut to
// the limit.
Result<std::vector<ScoredEntry>> run_vec_leg(Built built, std::span<const float> embedding,
                                             std::uint64_t k, std::uint64_t limit) {
  if (!embedding::vector_leg_available()) {
    logging::write("[VecStore] vector leg off: no working sentence model");
    return std::vector<ScoredEntry>{};
  }
  const std::string space = embedding::instance().space();
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));
  BV_ASSIGN_OR_RETURN(const std::optional<std::int64_t> space_id,
                      vec_codes::find_space(lock, space));
  if (!space_id.has_value()) return std::vector<ScoredEntry>{};
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection->prepare(built.sql));
  BV_TRY(bind_all(query, built));
  BV_ASSIGN_OR_RETURN(const std::vector<vec_mirror::Candidate> nearest,
                      vec_mirror::nearest(*connection, lock.generation(), *space_id, embedding, k));
  struct Kept {
    models::ConversationEntry entry;
    std::int64_t rowid;
    std::uint64_t place;
    float distance;
  };
  const std::uint64_t keep =
      std::max<std::uint64_t>(limit > max_k ? limit : 2 * limit, exact_candidates);
  std::vector<Kept> kept;
  for (const vec_mirror::Candidate& near : nearest) {
    if (kept.size() >= keep) break;
    query.reset();
    BV_TRY(query.bind_int64(1, near.rowid));
    const Result<sqlite::Step> step = query.step();
    if (!step.has_value()) break;
    if (*step == sqlite::Step::done) continue;
    std::optional<models::ConversationEntry> entry = read_leg_entry(query);
    if (!entry.has_value()) continue;
    kept.push_back({std::move(*entry), near.rowid, near.place, near.distance});
  }
  std::vector<Kept> exact;
  for (Kept& k_entry : kept) {
    BV_ASSIGN_OR_RETURN(const std::optional<std::vector<float>> vector,
                        vec_codes::read_vector(lock, k_entry.rowid));
    if (!vector.has_value()) continue;
    k_entry.distance = vec_mirror::exact_distance(embedding, *vector);
    exact.push_back(std::move(k_entry));
  }
  std::stable_sort(exact.begin(), exact.end(), [](const Kept& a, const Kept& b) {
    const float da = std::isnan(a.distance) ? std::numeric_limits<float>::infinity() : a.distance;
    const float db = std::isnan(b.distance) ? std::numeric_limits<float>::infinity() : b.distance;
    if (da != db) return da < db;
    return a.place < b.place;
  });
  std::vector<ScoredEntry> out;
  for (Kept& e : exact) {
    if (out.size() >= limit) break;
    out.push_back({std::move(e.entry), 1.0F - e.distance});
  }
  return out;
}

std::int64_t as_int(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(
      n, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

Status check_dimensions(std::span<const float> embedding) {
  if (embedding.size() != embedding::dimensions) {
    return error(
        fmt::format("Query embedding dimension mismatch: expected 384, got {}", embedding.size()));
  }
  return {};
}

Built vec_base() {
  Built b{std::string(vec_entry_select), {}};
  b.values.emplace_back(std::int64_t{0});
  return b;
}

// Stores arriving while another store's group runs wait for it and then share
// the next commit: the pages every entry touches (the entry table, its
// indexes, the vector chunk, the text index's new segment) are encrypted and
// written once per group instead of once per entry. A group takes the stores
// waiting when it starts and, until it commits, those that arrive while its
// rows are being written: a store that returns from the previous commit and
// comes back at once joins the running group instead of starting the next
// one alone. Each store still gets its own result.
struct PendingInsert {
  const ChunkRow* row;
  std::span<const float> embedding;
  std::optional<std::uint64_t> expected_generation;
  Result<std::int64_t> result;
  bool done;  // guarded by GroupCommit::mutex
};

struct GroupCommit {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PendingInsert*> waiting;  // guarded by mutex
  bool committing = false;              // guarded by mutex
};

// Entries one commit takes at most: a steady stream of stores cannot hold a
// group open (and its first store waiting) for ever.
constexpr std::size_t max_group = 64;

GroupCommit& group_commit() {
  // Never destroyed: blocking-pool workers may still store at process exit.
  static auto* const instance = new GroupCommit();
  return *instance;
}

// Moves up to `room` waiting stores, oldest first, to the end of `taken`.
void take_waiting(GroupCommit& group, std::vector<PendingInsert*>& taken, std::size_t room) {
  std::lock_guard queue(group.mutex);
  const std::size_t count = std::min(room, group.waiting.size());
  const auto first = group.waiting.begin();
  taken.insert(taken.end(), first, first + static_cast<std::ptrdiff_t>(count));
  group.waiting.erase(first, first + static_cast<std::ptrdiff_t>(count));
}

bool is_stale(const storage::ConnectionLock& lock, const PendingInsert& pending) {
  return pending.expected_generation.has_value() &&
         *pending.expected_generation != lock.generation();
}

// One entry in its own transaction (again, after its group failed).
Result<std::int64_t> write_one(storage::ConnectionLock& lock, const PendingInsert& pending) {
  vec_mirror::WriteScope mirrored;
  fts_rank::CountScope counted;
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, lock.begin_write());
  BV_ASSIGN_OR_RETURN(const std::int64_t rowid, insert_row(lock, *pending.row, pending.embedding));
  BV_TRY(tx.commit());
  mirrored.commit();
  counted.commit();
  return rowid;
}

// Writes `taken` (the stores waiting when the group started) and the stores
// that arrive until its rows are written, all in one transaction; `taken`
// ends up holding every store the group took. A store alone is its own
// transaction of its entry row and its vector. When any row fails the group
// is rolled back and each entry is written on its own, so every store gets
// the result it would have had alone.
void write_group(GroupCommit& group, std::vector<PendingInsert*>& taken) {
  storage::ConnectionLock lock = storage::lock_connection();
  if (lock.get() == nullptr) {
    for (PendingInsert* pending : taken) {
      pending->result = error(std::string(storage::sqlite_not_initialized));
    }
    return;
  }
  std::vector<PendingInsert*> current;  // the group's stores that are not stale
  std::vector<std::int64_t> rowids;     // of current's first rows, in order
  const Status together = [&]() -> Status {
    vec_mirror::WriteScope mirrored;
    fts_rank::CountScope counted;
    std::optional<sqlite::Transaction> tx;
    for (std::size_t next = 0; next < taken.size();) {
      for (; next < taken.size(); ++next) {
        if (is_stale(lock, *taken[next])) {
          taken[next]->result = error("stale store generation");
        } else {
          current.push_back(taken[next]);
        }
      }
      while (rowids.size() < current.size()) {
        if (!tx.has_value()) {
          BV_ASSIGN_OR_RETURN(sqlite::Transaction begun, lock.begin_write());
          tx.emplace(std::move(begun));
        }
        const PendingInsert& pending = *current[rowids.size()];
        BV_ASSIGN_OR_RETURN(const std::int64_t rowid,
                            insert_row(lock, *pending.row, pending.embedding));
        rowids.push_back(rowid);
      }
      take_waiting(group, taken, max_group - std::min(max_group, taken.size()));
    }
    if (!tx.has_value()) return {};  // every store was stale
    BV_TRY(tx->commit());
    mirrored.commit();
    counted.commit();
    return {};
  }();
  if (together.has_value()) {
    for (std::size_t i = 0; i < current.size(); ++i) current[i]->result = rowids[i];
    return;
  }
  if (current.size() == 1) {
    current.front()->result = error(together.error());
    return;
  }
  for (PendingInsert* pending : current) pending->result = write_one(lock, *pending);
}

}  // namespace

std::uint64_t vector_k(std::uint64_t limit) {
  const std::uint64_t twenty =
      limit > std::numeric_limits<std::uint64_t>::max() / 20 ? max_k : limit * 20;
  return std::min(std::max<std::uint64_t>(twenty, 100), max_k);
}

Result<std::int64_t> insert_row(storage::ConnectionLock& lock, const ChunkRow& row,
                                std::span<const float> embedding) {
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement* const insert,
      lock.cached("INSERT OR REPLACE INTO rag_entries (id, speaker_id, text, timestamp, "
                  "embedding, verified, meeting_id, entry_type, source_kind) VALUES (?1, "
                  "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  BV_TRY(insert->bind_text(1, row.id));
  BV_TRY(insert->bind_text(2, row.speaker_id));
  BV_TRY(insert->bind_text(3, row.text));
  BV_TRY(insert->bind_int64(4, row.timestamp));
  BV_TRY(insert->bind_null(5));
  BV_TRY(insert->bind_int64(6, row.verified ? 1 : 0));
  if (row.meeting_id.has_value()) {
    BV_TRY(insert->bind_text(7, *row.meeting_id));
  } else {
    BV_TRY(insert->bind_null(7));
  }
  BV_TRY(insert->bind_text(8, row.entry_type));
  BV_TRY(insert->bind_text(9, row.source_kind));
  // An entry of the same id is replaced: it is deleted first, so that the
  // text index's delete trigger runs (a REPLACE conflict runs no delete
  // trigger, which would leave its words indexed) and its vector goes; its
  // words leave the kept counts.
  std::optional<std::string> replaced;
  {
    BV_ASSIGN_OR_RETURN(sqlite::Statement* const earlier,
                        lock.cached("SELECT rowid, text FROM rag_entries WHERE id = ?1"));
    BV_TRY(earlier->bind_text(1, row.id));
    BV_ASSIGN_OR_RETURN(const sqlite::Step found, earlier->step());
    std::optional<std::int64_t> earlier_rowid;
    if (found == sqlite::Step::row) {
      earlier_rowid = earlier->column_int64(0);
      if (!earlier->is_null(1)) replaced = earlier->column_text(1);
    }
    earlier->reset();
    if (earlier_rowid.has_value()) {
      BV_ASSIGN_OR_RETURN(sqlite::Statement* const remove,
                          lock.cached("DELETE FROM rag_entries WHERE rowid = ?1"));
      BV_TRY(remove->bind_int64(1, *earlier_rowid));
      BV_TRY(remove->step());
      BV_TRY(delete_vector(lock, *earlier_rowid));
    }
  }
  BV_TRY(insert->step());
  BV_TRY(fts_rank::note_inserted(lock, replaced, row.text));
  const std::int64_t rowid = lock.get()->last_insert_rowid();
  BV_TRY(replace_vector(
      lock, rowid, embedding,
      row.space.has_value() ? *row.space : embedding::space_of(row.text, embedding)));
  return rowid;
}

Status replace_vector(storage::ConnectionLock& lock, std::int64_t rowid,
                      std::span<const float> embedding, std::string_view space) {
  const std::vector<std::uint8_t> blob = embedding_codec::embedding_to_bytes(embedding);
  // vec0 ignores conflict clauses: a vector left at this rowid goes first. It
  // is looked up in vec0's own rowid table first: a delete through vec0 costs
  // more than the lookup, and a fresh rowid (nearly always) has no vector.
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const left,
                      lock.cached("SELECT 1 FROM vec_conversations_rowids WHERE rowid = ?1"));
  BV_TRY(left->bind_int64(1, rowid));
  BV_ASSIGN_OR_RETURN(const sqlite::Step found, left->step());
  left->reset();
  if (found == sqlite::Step::row) BV_TRY(delete_vector(lock, rowid));
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement* const vector,
      lock.cached("INSERT OR REPLACE INTO vec_conversations(rowid, embedding) VALUES (?1, ?2)"));
  BV_TRY(vector->bind_int64(1, rowid));
  BV_TRY(vector->bind_blob(2, std::span<const std::uint8_t>(blob)));
  BV_TRY(vector->step());
  return vec_codes::write(lock, rowid, embedding, space);
}

Status delete_vector(storage::ConnectionLock& lock, std::int64_t rowid) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const stale,
                      lock.cached("DELETE FROM vec_conversations WHERE rowid = ?1"));
  BV_TRY(stale->bind_int64(1, rowid));
  BV_TRY(stale->step());
  return vec_codes::remove(lock, rowid);
}

Result<std::int64_t> insert_chunk(const ChunkRow& row, std::span<const float> embedding,
                                  std::optional<std::uint64_t> expected_generation) {
  if (embedding.size() != embedding::dimensions) {
    return error(
        fmt::format("Embedding dimension mismatch: expected 384, got {}", embedding.size()));
  }
  GroupCommit& group = group_commit();
  PendingInsert mine{&row, embedding, expected_generation, error(""), false};
  std::unique_lock queue(group.mutex);
  group.waiting.push_back(&mine);
  while (true) {
    group.changed.wait(queue, [&] { return mine.done || !group.committing; });
    if (mine.done) return std::move(mine.result);
    // No group is running and this store's row is not written yet: it leads
    // the next group, which takes the stores waiting now (its own among them
    // unless more than a group's worth wait before it).
    group.committing = true;
    queue.unlock();
    std::vector<PendingInsert*> taken;
    take_waiting(group, taken, max_group);
    write_group(group, taken);
    queue.lock();
    for (PendingInsert* pending : taken) pending->done = true;
    group.committing = false;
    group.changed.notify_all();
  }
}

Status insert_chunks(std::span<const ChunkRow> rows,
                     std::span<const std::vector<float>> embeddings) {
  if (rows.size() != embeddings.size()) return error("rows and embeddings differ in number");
  for (const std::vector<float>& embedding : embeddings) {
    if (embedding.size() != embedding::dimensions) {
      return error(
          fmt::format("Embedding dimension mismatch: expected 384, got {}", embedding.size()));
    }
  }
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));
  vec_mirror::WriteScope mirrored;
  fts_rank::CountScope counted;
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, lock.begin_write());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    BV_TRY(insert_row(lock, rows[i], embeddings[i]));
  }
  BV_TRY(tx.commit());
  mirrored.commit();
  counted.commit();
  return {};
}

std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words = fts_rank::query_words(text);
  std::erase_if(words,
                [](const std::string& word) { return function_words::is_function_word(word); });
  return words;
}

std::string sanitize_fts_query(std::string_view text) {
  std::string out;
  for (const std::string& word : search_words(text)) {
    if (!out.empty()) out += " OR ";
    out += '"';
    out += word;
    out += '"';
  }
  return out;
}

Result<std::vector<ScoredEntry>> search_fts_by_meeting(std::string_view query,
                                                       std::string_view meeting_id,
                                                       std::uint64_t limit,
                                                       const EntryTypes& entry_types) {
  if (limit == 0) return std::vector<ScoredEntry>{};
  const std::vector<std::string> words = search_words(query);
  std::string sanitized = sanitize_fts_query(query);
  if (sanitized.empty()) return std::vector<ScoredEntry>{};
  Built b{" AND c.meeting_id = ?2 AND ", {}};
  b.values.emplace_back(std::move(sanitized));
  b.values.emplace_back(std::string(meeting_id));
  b.sql += meeting_source_condition;
  add_entry_types(b, entry_types);
  b.values.emplace_back(as_int(limit));
  BV_ASSIGN_OR_RETURN(std::vector<ScoredEntry> hits, run_fts_leg(b, FtsShape::own, words));
  logging::write("[VecStore] fts meeting search meeting={} returned={} (limit={})", meeting_id,
                 hits.size(), limit);
  return hits;
}

Result<std::vector<ScoredEntry>> search_vec_by_meeting(std::span<const float> embedding,
                                                       std::string_view meeting_id,
                                                       std::uint64_t limit,
                                                       const EntryTypes& entry_types) {
  BV_TRY(check_dimensions(embedding));
  if (limit == 0) return std::vector<ScoredEntry>{};
  const std::uint64_t k = vector_k(limit);
  Built b = vec_base();
  b.values.emplace_back(std::string(meeting_id));
  b.sql += " AND c.meeting_id = ?2 AND ";
  b.sql += meeting_source_condition;
  add_entry_types(b, entry_types);
  BV_ASSIGN_OR_RETURN(std::vector<ScoredEntry> hits,
                      run_vec_leg(std::move(b), embedding, k, limit));
  logging::write("[VecStore] meeting search meeting={} k={} returned={} (limit={})", meeting_id, k,
                 hits.size(), limit);
  return hits;
}

Result<std::vector<ScoredEntry>> search_fts_global_filtered(
    std::string_view query, std::uint64_t limit, const std::optional<std::string>& speaker_id,
    const std::optional<std::string>& exclude_meeting_id, const EntryTypes& entry_types) {
  if (limit == 0) return std::vector<ScoredEntry>{};
  const std::vector<std::string> words = search_words(query);
  std::string sanitized = sanitize_fts_query(query);
  if (sanitized.empty()) {
    logging::write("[VecStore] fts global search skipped: query had no alphanumeric tokens");
    return std::vector<ScoredEntry>{};
  }
  Built b{"", {}};
  b.values.emplace_back(std::move(sanitized));
  add_global_filters(b, speaker_id, exclude_meeting_id, entry_types);
  b.values.emplace_back(as_int(limit));
  // Without a speaker the scope is most of the store: the table's own match
  // and ranking is cheaper than reading every row.
  BV_ASSIGN_OR_RETURN(
      std::vector<ScoredEntry> hits,
      run_fts_leg(b, speaker_id.has_value() ? FtsShape::own : FtsShape::join, words));
  logging::write("[VecStore] fts global search returned={} (limit={})", hits.size(), limit);
  return hits;
}

Result<std::vector<ScoredEntry>> search_vec_global_filtered(
    std::span<const float> embedding, std::uint64_t limit,
    const std::optional<std::string>& speaker_id,
    const std::optional<std::string>& exclude_meeting_id, const EntryTypes& entry_types) {
  BV_TRY(check_dimensions(embedding));
  if (limit == 0) return std::vector<ScoredEntry>{};
  const std::uint64_t k = vector_k(limit);
  Built b = vec_base();
  add_global_filters(b, speaker_id, exclude_meeting_id, entry_types);
  BV_ASSIGN_OR_RETURN(std::vector<ScoredEntry> hits,
                      run_vec_leg(std::move(b), embedding, k, limit));
  logging::write("[VecStore] global search k={} returned={} (limit={})", k, hits.size(), limit);
  return hits;
}

Result<std::vector<ScoredEntry>> search_fts_by_speaker_excluding_meeting(
    std::string_view query, const std::string& speaker_id, const std::string& exclude_meeting_id,
    std::uint64_t limit, const EntryTypes& entry_types) {
  return search_fts_global_filtered(query, limit, speaker_id, exclude_meeting_id, entry_types);
}

Result<std::vector<ScoredEntry>> search_vec_by_speaker_excluding_meeting(
    std::span<const float> embedding, const std::string& speaker_id,
    const std::string& exclude_meeting_id, std::uint64_t limit, const EntryTypes& entry_types) {
  return search_vec_global_filtered(embedding, limit, speaker_id, exclude_meeting_id, entry_types);
}

}  // namespace rag::vec_storage
