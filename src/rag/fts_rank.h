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
// Threads: every call needs the shared connection's lock held by the caller,
// except note_entries_changed (any thread).
#pragma once
#include <cstdint>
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

// Entries were inserted, changed or deleted: the kept word counts are stale.
void note_entries_changed();

}  // namespace rag::fts_rank
