#include "rag/indexer.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "rag/embedding.h"
#include "rag/repository.h"
#include "rag/vec_storage.h"

namespace rag::indexer {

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
    std::size_t last_space = 0;
    std::size_t at = 0;
    while (at < rest.size()) {
      const core::utf8::Char c = core::utf8::next_char(rest.substr(at));
      if (at + c.bytes > max_bytes) break;
      if (core::utf8::is_white_space(c.code_point)) last_space = at;
      at += c.bytes;
      cut = at;
    }
    if (last_space > 0) cut = last_space;
    if (cut == 0) cut = core::utf8::next_char(rest).bytes;
    const std::string_view piece = core::utf8::trim_white_space(rest.substr(0, cut));
    if (!piece.empty()) pieces.emplace_back(piece);
    rest = core::utf8::trim_white_space(rest.substr(cut));
  }
  return pieces;
}

Result<std::string> store_chunk(const Chunk& chunk, const std::string& meeting_id,
                                std::optional<std::uint64_t> generation) {
  Result<std::vector<float>> embedding = embedding::generate_text_embedding(chunk.text);
  if (!embedding.has_value()) return error(fmt::format("embed failed: {}", embedding.error()));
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

}  // namespace rag::indexer
