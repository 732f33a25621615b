/*
 * Produces test speech by chaining command-line programs through files in the caller's folder.
 * make() runs the synthesiser and the converter in turn, loads the raw floats and scans them for
 * the loud span. The first step that fails ends it with that step's error.
 */
#include "speech_fixture.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace test_support::speech {

std::string quote(const std::filesystem::path& path) {
  std::string text = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      // A single-quoted shell string can't hold a quote, so this closes it, adds an escaped quote
      // and reopens: a'b becomes 'a'\''b'.
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

Status run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) return error(fmt::format("`{}` exited with status {}", command, status));
  return {};
}

Result<std::vector<float>> read_f32(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  if (bytes.empty()) return error(fmt::format("nothing in {}", path.string()));
  // The division drops an incomplete float at the end: 10 bytes give 2 samples.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

Result<Speech> make(const TempDir& dir, std::uint32_t rate, double lead_seconds,
                    double tail_seconds) {
  const auto at = [&](const char* name) { return quote(dir.path() / name); };
  BV_TRY(run(
      fmt::format("espeak-ng -w {} 'The quarterly budget review starts right after lunch today'",
                  at("spoken.wav"))));
  BV_TRY(run(fmt::format("sox {} -r {} -c 1 -t f32 {} pad {} {}", at("spoken.wav"), rate,
                         at("speech.f32"), lead_seconds, tail_seconds)));
  Speech speech;
  speech.rate = rate;
  BV_ASSIGN_OR_RETURN(speech.samples, read_f32(dir.path() / "speech.f32"));
  bool found = false;
  for (std::size_t i = 0; i < speech.samples.size(); ++i) {
    // Quiet samples between loud ones stay inside the span, because the end moves on with each
    // later loud sample.
    if (std::abs(speech.samples[i]) <= 0.02f) continue;
    if (!found) speech.speech_begin = i;
    found = true;
    speech.speech_end = i + 1;
  }
  if (!found) return error("the synthesiser made no audible speech");
  return speech;
}

}  // namespace test_support::speech
