// What the live ingest worker stores: one transcript turn as the interface
// handed it over, the store step of one flushed chunk (embed, then insert under
// the worker's meeting, unless the store the worker began with has been dropped
// since), and the chunks no try could store, kept for a later worker start. The
// worker itself runs with the meeting session (db/backend/meeting_indexer.h).
//
// A kept chunk is one JSON file in the user's profile folder beside the
// database ("rag-pending/<random id>.json", the folder 0700, the file 0600,
// written whole or not at all), so it outlives the process. The next worker
// start of that user stores the kept chunks and removes each one stored.
//
// Threads: store_chunk, keep_chunk and store_kept_chunks block (embedding,
// database, files); run them on blocking-pool workers. split_chunk_text is
// pure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"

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

inline constexpr std::string_view kept_dir_name = "rag-pending";
// At most this many kept chunks are stored by one start; the rest wait.
inline constexpr std::size_t max_kept_per_start = 256;

// Keeps `chunk` of `meeting_id` in `uid`'s profile folder. Errors: the profile
// path's text ("invalid user id", ...), "keep chunk failed: {}" with the
// system's text.
Status keep_chunk(const db::user_db::host::Host& host, std::string_view uid, const Chunk& chunk,
                  std::string_view meeting_id);

struct KeptOutcome {
  std::size_t stored = 0;   // stored and removed
  std::size_t left = 0;     // still kept: the store refused them again
  std::size_t dropped = 0;  // files that hold no kept chunk, removed
};

// Stores the chunks kept for the signed-in user of `host`, when the retrieval
// store is open for that user; otherwise nothing is touched.
KeptOutcome store_kept_chunks(const db::user_db::host::Host& host);

}  // namespace rag::indexer
