/*
 * Helpers that let tests hand work to outside programs through files: floats go out as raw bytes
 * in the machine's own order, a shell command runs, and its output is read back the same way. A
 * failed command is recorded as a test expectation and does not stop the caller, so what is read
 * afterwards may come from an incomplete run.
 */
#include "speaker_diarization/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace diar_test {

// Single quotes keep spaces and shell characters literal; the text must hold no single quote
// itself.
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void run_ok(const std::string& command) {
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
}

void run_python(const test_support::TempDir& dir, const std::string& code,
                const std::string& args) {
  // Shared by all calls in the process, so a later script in the same directory gets a new name.
  static int counter = 0;
  const auto script = dir.file(fmt::format("script{}.py", counter++));
  test_support::write_file(script, code);
  run_ok(fmt::format("/usr/bin/python3 {} {}", quote(script), args));
}

void write_floats(const std::filesystem::path& path, std::span<const float> values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  // An empty span may have a null data pointer, which memcpy must not get even for zero bytes.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  test_support::write_file(path, bytes);
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = test_support::read_file(path);
  // Integer division drops a trailing partial value: 10 bytes give 2 floats.
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<float> espeak_speech(const test_support::TempDir& dir, const std::string& text,
                                 const std::string& voice) {
  static int counter = 0;
  const auto wav = dir.file(fmt::format("speech{}.wav", counter));
  // The increment waits until here so that both files of one call share a number.
  const auto raw = dir.file(fmt::format("speech{}.f32", counter++));
  run_ok(fmt::format("espeak-ng -v {} -w {} {} >/dev/null 2>&1", voice, quote(wav),
                     quote(std::filesystem::path(text))));
  run_ok(fmt::format("sox {} -r 16000 -c 1 -t f32 -e floating-point {} 2>/dev/null", quote(wav),
                     quote(raw)));
  return read_floats(raw);
}

}  // namespace diar_test
