// Writing entries into the retrieval index and its two ranked search legs.
//
//   insert_chunk       one entry row and its vector row with the same rowid, in
//                      one transaction on the shared connection
//   the vector leg     the k = max(20 x limit, 100) nearest vectors of the whole
//                      store in the sentence model's space (by their codes,
//                      then exactly; rag/vec_mirror.h), then the scope's
//                      conditions, nearest first; nothing at all while the
//                      model does not work (the hash fallback's vectors mean
//                      nothing to each other)
//   the full-text leg  FTS5 over a sanitised query (every word but the function
//                      words a quoted term, joined by OR), strongest bm25 first
// Each leg has a meeting form and a global form (optionally one speaker,
// optionally leaving one meeting out, optionally some entry types).
//
// Threads: blocking-pool workers; each call holds the shared connection's lock
// for its own statements only. Log tag "[VecStore]".
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/models.h"
#include "rag/storage.h"

namespace rag::vec_storage {

struct ScoredEntry {
  models::ConversationEntry entry;
  float score = 0.0F;
};

using EntryTypes = std::optional<std::vector<std::string>>;

struct ChunkRow {
  std::string id;
  std::string speaker_id;
  std::string text;
  std::int64_t timestamp = 0;
  bool verified = false;
  std::optional<std::string> meeting_id;
  std::string entry_type;
  std::string source_kind;
  // The space of the vector stored with the entry; without one, the space the
  // vector shows (embedding::space_of).
  std::optional<std::string> space;
};

// Inserts the entry and its vector (384 floats) in one transaction and returns
// the rowid. A vector left at that rowid by earlier data is replaced. With
// `expected_generation`, a store dropped since that generation refuses the
// write with "stale store generation". Calls made while another call's group
// runs wait for it and share the next commit, and calls made while a group is
// still writing its rows join that group (at most 64 entries a commit; all of
// them written, or each written again on its own when one fails), so
// concurrent stores are not bounded by one commit each. A call alone is one
// transaction of its entry and its vector. Errors: "Embedding dimension
// mismatch: expected 384, got {}", "SQLite not initialized", the database's
// text.
Result<std::int64_t> insert_chunk(const ChunkRow& row, std::span<const float> embedding,
                                  std::optional<std::uint64_t> expected_generation = std::nullopt);

// The entries and their vectors in one transaction: all of them or none.
Status insert_chunks(std::span<const ChunkRow> rows,
                     std::span<const std::vector<float>> embeddings);

// For writers that hold the shared connection's lock and their own
// transaction: one entry row and its vector, and the removal of one vector.
Result<std::int64_t> insert_row(storage::ConnectionLock& lock, const ChunkRow& row,
                                std::span<const float> embedding);
Status delete_vector(storage::ConnectionLock& lock, std::int64_t rowid);
// The vector at `rowid` (replaced when there is one) and its code row under
// `space` (rag/vec_codes.h).
Status replace_vector(storage::ConnectionLock& lock, std::int64_t rowid,
                      std::span<const float> embedding, std::string_view space);

// The words the full-text leg searches for: split at Unicode white space, every
// character but letters, digits (any script) and the ASCII apostrophe removed,
// empty words and English function words (rag/function_words.h) dropped.
std::vector<std::string> search_words(std::string_view text);
// Free text to an FTS5 expression: search_words, each in double quotes, joined
// by " OR ".
std::string sanitize_fts_query(std::string_view text);

Result<std::vector<ScoredEntry>> search_fts_by_meeting(std::string_view query,
                                                       std::string_view meeting_id,
                                                       std::uint64_t limit,
                                                       const EntryTypes& entry_types);
Result<std::vector<ScoredEntry>> search_vec_by_meeting(std::span<const float> embedding,
                                                       std::string_view meeting_id,
                                                       std::uint64_t limit,
                                                       const EntryTypes& entry_types);
Result<std::vector<ScoredEntry>> search_fts_global_filtered(
    std::string_view query, std::uint64_t limit, const std::optional<std::string>& speaker_id,
    const std::optional<std::string>& exclude_meeting_id, const EntryTypes& entry_types);
Result<std::vector<ScoredEntry>> search_vec_global_filtered(
    std::span<const float> embedding, std::uint64_t limit,
    const std::optional<std::string>& speaker_id,
    const std::optional<std::string>& exclude_meeting_id, const EntryTypes& entry_types);
Result<std::vector<ScoredEntry>> search_fts_by_speaker_excluding_meeting(
    std::string_view query, const std::string& speaker_id, const std::string& exclude_meeting_id,
    std::uint64_t limit, const EntryTypes& entry_types);
Result<std::vector<ScoredEntry>> search_vec_by_speaker_excluding_meeting(
    std::span<const float> embedding, const std::string& speaker_id,
    const std::string& exclude_meeting_id, std::uint64_t limit, const EntryTypes& entry_types);

// The vector leg's k for a limit (saturating, at most 4096, vec0's own bound).
std::uint64_t vector_k(std::uint64_t limit);

}  // namespace rag::vec_storage
