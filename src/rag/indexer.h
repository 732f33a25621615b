// What the live ingest worker stores: one transcript turn as the interface
// handed it over, and the store step of one flushed chunk (embed, then insert
// under the worker's meeting, unless the store the worker began with has been
// dropped since). The worker itself runs with the meeting session
// (db/backend/meeting_indexer.h).
//
// Threads: store_chunk blocks (embedding, database); run it on blocking-pool
// workers. split_chunk_text is pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace rag::indexer {

struct TranscriptTurn {
  std::string speaker_id;
  std::string text;
  std::int64_t timestamp = 0;
  bool verified = false;
  std::string entry_type;
  std::string source_kind;
};

struct Chunk {
  std::string text;
  std::string speaker_id;
  std::int64_t timestamp = 0;
  bool verified = false;
  std::string entry_type;
  std::string source_kind;
};

// The text cut into pieces of at most `max_bytes` bytes, each cut at white
// space where there is some (a longer word is cut between characters); the
// pieces are trimmed and none is empty.
std::vector<std::string> split_chunk_text(std::string_view text, std::size_t max_bytes);

// Embeds the chunk and inserts it under `meeting_id`. Errors: "embed failed:
// {}", "insert_chunk failed: {}" ("insert_chunk failed: stale store
// generation" when the store was dropped since `generation`).
Result<std::string> store_chunk(const Chunk& chunk, const std::string& meeting_id,
                                std::optional<std::uint64_t> generation);

}  // namespace rag::indexer
