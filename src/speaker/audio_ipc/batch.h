// The batch format: how frames reach the interface, byte by byte. One batch is
// one binary channel message; all integers little-endian, no padding, no
// trailer, no checksum.
//
//   batch header (8 bytes)           frame header (28 bytes), then the payload
//   0  4  magic "BVPC"               0  1  source         8  8  sequence
//   4  1  version 1                  1  1  flags         16  8  timestamp_ms
//   5  1  frame count (1 to 4)       2  1  capture path  24  4  payload bytes
//   6  2  reserved, 0                3  1  reserved, 0   28  .. payload
//                                    4  4  sample rate
//
// Frames follow in sequence order with consecutive numbers; the last frame's
// number is the batch's, by which the interface acknowledges it. A batch is
// 8 + the sum of (28 + payload bytes): four 512-sample frames make 4216 bytes.
//
// write_batch() is the channel worker's writer; read_batch() applies the
// interface's checks in the interface's order with its error texts, and also
// refuses what the writer never produces (reserved bytes that are not 0, more
// than 4 frames), so whatever it accepts writes back byte for byte. Pure
// functions.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "speaker/audio_ipc/frame.h"

namespace speaker::audio_ipc {

inline constexpr std::size_t batch_header_bytes = 8;
inline constexpr std::size_t frame_header_bytes = 28;
inline constexpr std::size_t max_batch_frames = 4;
inline constexpr std::uint8_t batch_version = 1;

// The exact size of the batch holding `frames`.
std::size_t batch_size(std::span<const AudioPcmFrame> frames);

// One to max_batch_frames frames, each with a non-empty, even payload (the
// channel guarantees both), in one buffer allocated once at its exact size.
std::vector<std::uint8_t> write_batch(std::span<const AudioPcmFrame> frames);

struct DecodedBatch {
  std::vector<AudioPcmFrame> frames;
  std::uint64_t last_sequence = 0;
};

// Reads a batch as the interface does. `previous_sequence`: the last number seen
// on this registration (none right after a registration, when the first frame
// may carry any number).
Result<DecodedBatch> read_batch(std::span<const std::uint8_t> bytes,
                                std::optional<std::uint64_t> previous_sequence);

}  // namespace speaker::audio_ipc
