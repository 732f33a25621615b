/*
 * Reads a picked file once under a size limit, then branches on its content: WAV bytes are
 * returned untouched, while other data is decoded from the path and preprocessed into samples.
 */
#include "speaker_verification/clip_file.h"

#include <fmt/format.h>

#include "core/whole_file.h"
#include "logging/logging.h"
#include "platform/audio_file/audio_file.h"
#include "speaker_verification/preprocessing.h"

namespace speaker_verification::clip_file {
namespace {

// Bytes 4 to 7, the RIFF size field, are not compared; the length test keeps both substr calls
// within the data.
bool is_wav(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
}

}  // namespace

Result<Clip> read_clip(const std::string& path) {
  // A regular file of at most 100 MB: a device, a pipe or a huge file is refused.
  auto bytes = core::whole_file::read(
      path, {.max_bytes = max_file_bytes, .follow_links = true, .regular_only = true});
  if (!bytes.has_value()) {
    return error(
        fmt::format("could not read {}: {}", path, core::whole_file::error_text(bytes.error())));
  }
  // The content decides, not the extension: a RIFF/WAVE file named "a.mp3" is still returned as
  // bytes.
  if (is_wav(*bytes)) return WavBytes{std::move(*bytes)};
  auto decoded = platform::audio_file::decode(path, {.max_samples = max_decoded_samples});
  if (!decoded.has_value()) {
    logging::write("[Audio Decode] {} failed: {}", path, decoded.error());
    return error(fmt::format("could not decode {}: {}", path, decoded.error()));
  }
  logging::write("[Audio Decode] sample_rate={}, channels={}, samples={}", decoded->sample_rate,
                 decoded->channels, decoded->samples.size());
  // A preprocessing error is returned as it is, without the path.
  BV_ASSIGN_OR_RETURN(std::vector<float> samples,
                      preprocessing::AudioPreprocessor::preprocess_raw_samples(
                          decoded->samples, decoded->sample_rate, decoded->channels));
  return samples;
}

}  // namespace speaker_verification::clip_file
