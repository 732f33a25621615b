// An enrolment recording read from a file the user picked. A WAV file is handed
// on as its bytes, for the extractor's own WAV path (the one clips from the
// interface take); any other audio file (MP3, M4A, FLAC, Ogg ...) is decoded by
// the system's GStreamer and prepared like a WAV file's samples: mixed to mono,
// resampled to 16 kHz and standardised.
//
// Blocking (file input and decoding): call from the blocking pool. Errors:
// "could not read {path}: {}" when the file cannot be read (at most 100 MB,
// a regular file), "could not decode {path}: {}" when it holds no audio the
// system can decode, and the preprocessing's own texts.
#pragma once
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace speaker_verification::clip_file {

inline constexpr std::size_t max_file_bytes = 100u * 1024u * 1024u;
// The decoded samples a file may give: as many as a 16-bit WAV file of the
// largest size holds.
inline constexpr std::size_t max_decoded_samples = max_file_bytes / 2;

struct WavBytes {
  std::string bytes;
};
// A WAV file's bytes, or another file's samples ready for the model (16 kHz
// mono, standardised).
using Clip = std::variant<WavBytes, std::vector<float>>;

Result<Clip> read_clip(const std::string& path);

}  // namespace speaker_verification::clip_file
