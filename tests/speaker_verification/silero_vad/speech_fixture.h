// Speech made by a real synthesiser for the audio tests: espeak-ng speaks a
// sentence, sox converts it to the asked rate and frames it with digital
// silence. The spoken span is measured on the result (first and last sample
// louder than 2 % of full scale), so checks can say where speech is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "support/files.h"

namespace test_support::speech {

struct Speech {
  std::uint32_t rate = 0;
  std::vector<float> samples;    // mono, at `rate`
  std::size_t speech_begin = 0;  // first loud sample
  std::size_t speech_end = 0;    // one past the last loud sample
};

// `lead_seconds` of silence, the sentence, `tail_seconds` of silence.
Result<Speech> make(const TempDir& dir, std::uint32_t rate, double lead_seconds,
                    double tail_seconds);

// Reads raw native float samples.
Result<std::vector<float>> read_f32(const std::filesystem::path& path);

// Runs a shell command; an error names the command and its exit status.
Status run(const std::string& command);

// Quotes a path for the shell.
std::string quote(const std::filesystem::path& path);

}  // namespace test_support::speech
