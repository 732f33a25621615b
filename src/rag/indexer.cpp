/*
 * Cuts transcript text into pieces, embeds and inserts chunks, and parks chunks as JSON files for
 * a later try. keep_chunk writes one file for each chunk, and store_kept_chunks reads those files
 * back and sends them through the same store_chunk as fresh ones. A file is deleted once its chunk
 * is stored or its content proves unusable. The store generation ties each insert to the store the
 * caller began with.
 */
#include "rag/indexer.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "db/user_db/encryption.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/lifecycle.h"
#include "rag/repository.h"
#include "rag/storage.h"
#include "rag/vec_storage.h"

namespace rag::indexer {

// A chunk as a kept chunk's file holds it (found by the record reader beside
// Chunk itself).
constexpr auto json_record(core::json::Tag<Chunk>) {
  using core::json::field;
  // The quoted names are the keys in files that outlive the process, so renaming one affects
  // chunks already kept on disk.
  return core::json::record<Chunk>(
      "Chunk", {}, field<&Chunk::text>("text"), field<&Chunk::speaker_id>("speakerId"),
      field<&Chunk::timestamp>("timestamp"), field<&Chunk::verified>("verified"),
      field<&Chunk::entry_type>("entryType"), field<&Chunk::source_kind>("sourceKind"));
}

namespace {

namespace fs = std::filesystem;

// One kept chunk as its file holds it.
struct KeptRecord {
  // Kept inside the file because the file name is only a new id and says nothing of the meeting.
  std::string meeting_id;
  Chunk chunk;
};

constexpr auto json_record(core::json::Tag<KeptRecord>) {
  using core::json::field;
  return core::json::record<KeptRecord>("KeptChunk", {},
                                        field<&KeptRecord::meeting_id>("meetingId"),
                                        field<&KeptRecord::chunk>("chunk"));
}

// A kept chunk is at most a chunk's 2,000 bytes of text and a few fields.
constexpr std::size_t max_kept_file_bytes = 64 * 1024;

// Only works out the path; keep_chunk creates the folder before it writes.
Result<fs::path> kept_dir(const db::user_db::host::Host& host, std::string_view uid) {
  BV_ASSIGN_OR_RETURN(const fs::path db_path,
                      db::user_db::encryption::brisvale_db_path_for(host, uid));
  return db_path.parent_path() / kept_dir_name;
}

}  // namespace

std::vector<std::string> split_chunk_text(std::string_view text, std::size_t max_bytes) {
  std::vector<std::string> pieces;
  std::string_view rest = core::utf8::trim_white_space(text);
  while (!rest.empty()) {
    if (rest.size() <= max_bytes) {
      pieces.emplace_back(rest);
      break;
    }
    // The last white space at or before the limit, else the last whole character.
    std::size_t cut = 0;
    // Zero means no white space was found. It cannot be a real position, because rest is trimmed
    // and so never starts with white space.
    std::size_t last_space = 0;
    std::size_t at = 0;
    while (at < rest.size()) {
      const core::utf8::Char c = core::utf8::next_char(rest.substr(at));
      // Stops before a character that would cross the limit, so cut stays on a character boundary.
      if (at + c.bytes > max_bytes) break;
      if (core::utf8::is_white_space(c.code_point)) last_space = at;
      at += c.bytes;
      cut = at;
    }
    // With a limit of 8, "alpha beta gamma" reaches cut 8 inside "beta" and falls back to the
    // space at 5. The pieces are "alpha", "beta" and "gamma".
    if (last_space > 0) cut = last_space;
    // The first character alone is wider than the limit. Taking it whole keeps the loop moving,
    // and that piece is then longer than max_bytes.
    if (cut == 0) cut = core::utf8::next_char(rest).bytes;
    const std::string_view piece = core::utf8::trim_white_space(rest.substr(0, cut));
    if (!piece.empty()) pieces.emplace_back(piece);
    rest = core::utf8::trim_white_space(rest.substr(cut));
  }
  return pieces;
}

Result<std::string> store_chunk(const Chunk& chunk, const std::string& meeting_id,
                                std::optional<std::uint64_t> generation) {
  // Embedding comes first, so a failure here leaves the database untouched.
  Result<std::vector<float>> embedding = embedding::generate_text_embedding(chunk.text);
  if (!embedding.has_value()) return error(fmt::format("embed failed: {}", embedding.error()));
  // The id is made here rather than by the database, so it can be returned without reading the row
  // back.
  vec_storage::ChunkRow row{.id = repository::new_id(),
                            .speaker_id = chunk.speaker_id,
                            .text = chunk.text,
                            .timestamp = chunk.timestamp,
                            .verified = chunk.verified,
                            .meeting_id = meeting_id,
                            .entry_type = chunk.entry_type,
                            .source_kind = chunk.source_kind};
  Result<std::int64_t> inserted = vec_storage::insert_chunk(row, *embedding, generation);
  if (!inserted.has_value()) return error(fmt::format("insert_chunk failed: {}", inserted.error()));
  return row.id;
}

Status keep_chunk(const db::user_db::host::Host& host, std::string_view uid, const Chunk& chunk,
                  std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(const fs::path folder, kept_dir(host, uid));
  if (Status made = core::atomic_file::ensure_dir(folder); !made.has_value()) {
    return error(fmt::format("keep chunk failed: {}", made.error()));
  }
  const KeptRecord record{.meeting_id = std::string(meeting_id), .chunk = chunk};
  // Each call takes a new name, so keeping the same chunk twice gives two files.
  const fs::path file = folder / (repository::new_id() + ".json");
  if (Status written = core::atomic_file::write(file, core::json::write(record));
      !written.has_value()) {
    return error(fmt::format("keep chunk failed: {}", written.error()));
  }
  return {};
}

KeptOutcome store_kept_chunks(const db::user_db::host::Host& host) {
  KeptOutcome outcome;
  const Result<std::string> uid = db::user_db::host::signed_in_uid(host);
  // Both checks come before any file is touched, so chunks wait on disk until their own user's
  // store is open.
  if (!uid.has_value() || !commands::rag_ready_for(*uid)) return outcome;
  const Result<fs::path> folder = kept_dir(host, *uid);
  if (!folder.has_value()) return outcome;
  std::error_code ec;
  std::vector<fs::path> files;
  // The paths are gathered first because files are removed later, and changing a folder during
  // iteration may or may not show in the iterator. A folder that does not exist sets ec and leaves
  // the list empty.
  for (fs::directory_iterator it(*folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
    // Directory order is unspecified, so which files make up a full batch is too.
    if (files.size() == max_kept_per_start) break;
  }
  // Read once for the whole run: if the store is dropped midway, later inserts fail as stale
  // instead of landing in its successor.
  const std::uint64_t generation = storage::generation();
  for (const fs::path& file : files) {
    const auto bytes = core::whole_file::read(
        file, {.max_bytes = max_kept_file_bytes, .follow_links = false, .regular_only = true});
    // Only a system failure leaves the file for later. Other read failures, such as a file over
    // the size limit, turn into a record error below and the file is dropped.
    if (!bytes.has_value() && bytes.error().failure == core::whole_file::Failure::system) {
      ++outcome.left;  // unreadable now, perhaps not later
      continue;
    }
    Result<KeptRecord> record =
        bytes.has_value() ? core::json::read_text<KeptRecord>(*bytes)
                          : Result<KeptRecord>(error(core::whole_file::error_text(bytes.error())));
    if (!record.has_value()) {
      // Nothing any later start could store: the file goes.
      logging::write("[Indexer] kept chunk {} removed, it holds no chunk: {}",
                     file.filename().string(), record.error());
      fs::remove(file, ec);
      ++outcome.dropped;
      continue;
    }
    const Result<std::string> stored = store_chunk(record->chunk, record->meeting_id, generation);
    if (!stored.has_value()) {
      // The store refuses now; the rest would meet the same store.
      logging::write("[Indexer] kept chunk not stored yet: meeting={}: {}", record->meeting_id,
                     stored.error());
      // Counts the refused file, those not yet tried and any unreadable ones before it. With 10
      // files, 4 stored and 1 dropped, 5 are left.
      outcome.left = files.size() - outcome.stored - outcome.dropped;
      return outcome;
    }
    logging::write("[Indexer] stored kept chunk id={} meeting={}", *stored, record->meeting_id);
    // Removed only after the insert succeeded, so a stop between the two steps loses no chunk; the
    // next start would store it again under a new id.
    fs::remove(file, ec);
    ++outcome.stored;
  }
  return outcome;
}

}  // namespace rag::indexer
