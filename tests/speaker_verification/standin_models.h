// Tiny stand-ins for the speaker model, written with the onnx package at test
// time: features [1, 80, T] and an int64 length in, a fixed projection with a
// tanh before mean pooling, plus length × a small ramp so the length input
// shows in the result. Variants cover the output choice and the refusals.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/files.h"

namespace sv_test {

enum class Standin {
  embs,            // inputs (audio_signal, length), output "embs" [1, 192]
  emb_then_embs,   // outputs "speaker_emb" (negated) then "embs"
  logits_and_emb,  // outputs "logits" then "speaker_emb"
  only_logits,     // output "logits" only
  wide,            // "embs" with 256 values
  one_input,       // no length input
  zeros,           // "embs" all zeros
};

// Writes the model into `dir` and returns its path.
std::filesystem::path make_standin(const test_support::TempDir& dir, Standin variant);

// numpy's run of the "embs" model's weights on `frames` (T × 80, padded),
// with `length` as the length input and no normalisation.
std::vector<float> numpy_standin_embedding(const test_support::TempDir& dir,
                                           const std::vector<std::vector<float>>& frames,
                                           long length, int width = 192);

}  // namespace sv_test
