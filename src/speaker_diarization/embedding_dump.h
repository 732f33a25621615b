// The optional embedding dump of one worker pipeline: with
// BRISVALE_DIARIZATION_DUMP set to "1" (surrounding white space ignored),
// every published segment's embedding is appended to "<meeting>-<T>.embs" in
// the publisher's dump folder, for offline study of the embedding space.
//
// File layout, little-endian: the header "BVEMB1", two zero bytes and the u32
// embedding size of the first dumped segment; then per segment u64 segment id,
// i64 start ms, i64 end ms, u32 window count and the embedding's f32 values.
// No count, no trailer. The folder is created 0700 and the file 0600 (voice
// embeddings are biometric data); the meeting id, which comes from the page,
// is reduced to [A-Za-z0-9_-] in the name so it cannot leave the folder.
//
// States: off (not enabled), waiting for the first segment (no file), writing,
// failed (sticky: nothing more is dumped by this pipeline). Worker thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "speaker_diarization/buffer.h"
#include "speaker_diarization/publisher.h"

namespace speaker_diarization::worker {

inline constexpr std::string_view dump_env_var = "BRISVALE_DIARIZATION_DUMP";

class DumpFile;

struct EmbeddingDump {
  EmbeddingDump();
  explicit EmbeddingDump(const core::env::Env& env);
  ~EmbeddingDump();
  EmbeddingDump(EmbeddingDump&&) noexcept;
  EmbeddingDump& operator=(EmbeddingDump&&) noexcept;

  std::unique_ptr<DumpFile> writer;
  bool enabled = false;
  bool failed = false;
};

// Whether an environment value switches dumping on.
bool dump_enabled_value(std::optional<std::string_view> value);

// The dump file's name: "<meeting or session>-<first frame ms or 0>.embs".
std::string dump_file_name(const std::optional<std::string>& meeting,
                           std::optional<std::int64_t> first_frame_ms);

// Appends the segment's record (creating the file on the first one).
void dump_segment(EmbeddingDump& dump, const buffer::CompletedSegment& segment,
                  std::uint64_t segment_id, Publisher& publisher,
                  const std::optional<std::string>& meeting,
                  std::optional<std::int64_t> first_frame_ms);

}  // namespace speaker_diarization::worker
