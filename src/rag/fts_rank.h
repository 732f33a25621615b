// Ranking a scope's rows against a free-text query the way the full-text
// table's bm25() ranks them, without asking the table to match the query.
//
// bm25() needs, for every word of the query, the number of rows of the whole
// table that hold it; the table finds that by reading every posting of the
// word, which for common words is most of the table, on every query. Here the
// counts are asked for once and kept until an entry is written, and only the
// scope's rows are read and split into tokens with the table's own tokenizer.
// The scores are computed with the same formula in the same order of
// operations, so ranks and scores equal bm25()'s; equal scores keep rowid
// order, as the table's ascending matches do.
//
// The counts follow inserts (each insert notes which kept phrases its text
// holds, applied when its transaction commits); a delete, a change or a
// rolled-back transaction drops them and they are asked for again.
//
// Threads: every call needs the shared connection's lock held by the caller,
// except note_entries_changed (any thread).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/storage.h"

namespace rag::fts_rank {

// The query's words as the full-text leg quotes them: split at Unicode white
// space, every character but letters, digits (any script) and the ASCII
// apostrophe removed, empty words dropped.
std::vector<std::string> query_words(std::string_view text);

struct Ranked {
  std::int64_t rowid = 0;
  double bm25 = 0.0;  // negative; smaller is stronger, as bm25() gives it
};

// The rows of `scope_rows` (a bound statement yielding rowid and text) that
// hold at least one of `words`, strongest first, at most `limit`.
Result<std::vector<Ranked>> rank_scope(storage::ConnectionLock& lock,
                                       const std::vector<std::string>& words,
                                       platform::sqlite::Statement& scope_rows,
                                       std::uint64_t limit);

// Entries were changed or deleted: the kept word counts are stale.
void note_entries_changed();

// Brackets one write transaction that inserts entries: the counts change by
// what note_inserted noted when commit() is called, and are dropped when the
// scope ends without it (a failed or rolled-back transaction).
class CountScope {
 public:
  CountScope();
  CountScope(const CountScope&) = delete;
  CountScope& operator=(const CountScope&) = delete;
  ~CountScope();
  void commit() { committed_ = true; }

 private:
  bool committed_ = false;
};

// An entry with `text` was inserted inside a CountScope, replacing one with
// `replaced` text when there was one: the kept counts of the phrases either
// holds change with the transaction.
Status note_inserted(storage::ConnectionLock& lock, const std::optional<std::string>& replaced,
                     std::string_view text);
// Whether any counts are kept (an insert then looks up the entry it replaces).
bool keeps_counts();

}  // namespace rag::fts_rank
