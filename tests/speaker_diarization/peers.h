// Real peers for the diarization tests: python3 scripts (numpy, scipy, onnx)
// run on raw float files, and espeak-ng speech converted to 16 kHz by sox.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/files.h"

namespace diar_test {

std::string quote(const std::filesystem::path& path);

// Runs `command` and fails the test (non-fatally; check HasFailure) when it does not succeed.
void run_ok(const std::string& command);

// Writes `code` to a script in `dir` and runs python3 on it with `args` (already quoted).
void run_python(const test_support::TempDir& dir, const std::string& code, const std::string& args);

void write_floats(const std::filesystem::path& path, std::span<const float> values);
std::vector<float> read_floats(const std::filesystem::path& path);

// `text` spoken by espeak-ng with `voice`, as 16 kHz mono floats.
std::vector<float> espeak_speech(const test_support::TempDir& dir, const std::string& text,
                                 const std::string& voice = "en-us");

}  // namespace diar_test
