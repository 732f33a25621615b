#include "speaker/audio_ipc/batch.h"

#include <fmt/format.h>

#include <cassert>
#include <cstring>

namespace speaker::audio_ipc {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Little-endian reads of `n` bytes at `at`; the caller has checked the bounds.
std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return v;
}

constexpr std::uint8_t magic[4] = {'B', 'V', 'P', 'C'};

}  // namespace

std::size_t batch_size(std::span<const AudioPcmFrame> frames) {
  std::size_t size = batch_header_bytes;
  for (const AudioPcmFrame& f : frames) size += frame_header_bytes + f.payload.size();
  return size;
}

std::vector<std::uint8_t> write_batch(std::span<const AudioPcmFrame> frames) {
  assert(!frames.empty() && frames.size() <= max_batch_frames);
  std::vector<std::uint8_t> out;
  out.reserve(batch_size(frames));
  out.insert(out.end(), std::begin(magic), std::end(magic));
  out.push_back(batch_version);
  out.push_back(static_cast<std::uint8_t>(frames.size()));
  put_u16(out, 0);
  for (const AudioPcmFrame& f : frames) {
    assert(!f.payload.empty() && f.payload.size() % 2 == 0);
    out.push_back(f.source);
    out.push_back(f.flags);
    out.push_back(f.capture_path);
    out.push_back(0);
    put_u32(out, f.sample_rate);
    put_u64(out, f.sequence);
    put_u64(out, f.timestamp_ms);
    put_u32(out, static_cast<std::uint32_t>(f.payload.size()));
    out.insert(out.end(), f.payload.begin(), f.payload.end());
  }
  return out;
}

Result<DecodedBatch> read_batch(std::span<const std::uint8_t> bytes,
                                std::optional<std::uint64_t> previous_sequence) {
  if (bytes.size() < batch_header_bytes || std::memcmp(bytes.data(), magic, 4) != 0) {
    return error("Invalid binary audio packet magic");
  }
  if (bytes[4] != batch_version) {
    return error(fmt::format("Unsupported binary audio packet version {}", bytes[4]));
  }
  const std::size_t count = bytes[5];
  if (count > max_batch_frames) {
    return error(fmt::format("Invalid binary audio frame count {}", count));
  }
  if (get_le(bytes, 6, 2) != 0) return error("Invalid binary audio reserved bytes");

  DecodedBatch batch;
  batch.frames.reserve(count);
  std::size_t at = batch_header_bytes;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes.size() - at < frame_header_bytes) {
      return error("Truncated binary audio frame header");
    }
    AudioPcmFrame frame;
    frame.source = bytes[at];
    frame.flags = bytes[at + 1];
    frame.capture_path = bytes[at + 2];
    if (frame.source > source_mic) {
      return error(fmt::format("Invalid binary audio source {}", frame.source));
    }
    if (bytes[at + 3] != 0) return error("Invalid binary audio reserved bytes");
    frame.sample_rate = static_cast<std::uint32_t>(get_le(bytes, at + 4, 4));
    frame.sequence = get_le(bytes, at + 8, 8);
    frame.timestamp_ms = get_le(bytes, at + 16, 8);
    const std::size_t length = get_le(bytes, at + 24, 4);
    at += frame_header_bytes;
    if (length == 0 || length % 2 != 0 || length > bytes.size() - at) {
      return error("Invalid binary audio PCM length");
    }
    if (previous_sequence && frame.sequence != *previous_sequence + 1) {
      return error(fmt::format("Binary audio sequence gap: expected {}, received {}",
                               *previous_sequence + 1, frame.sequence));
    }
    frame.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    previous_sequence = frame.sequence;
    batch.last_sequence = frame.sequence;
    batch.frames.push_back(std::move(frame));
  }
  if (at != bytes.size() || batch.frames.empty()) {
    return error("Invalid binary audio batch boundary");
  }
  return batch;
}

}  // namespace speaker::audio_ipc
