// The detector on the real model and real synthesised speech, against a bare
// run of the same model through the runtime layer with the same inputs and
// carried state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <vector>

#include "onnx_fixture.h"
#include "speaker_verification/silero_vad/silero_vad.h"
#include "speech_fixture.h"

namespace speaker_verification::silero_vad {
namespace {
namespace fs = std::filesystem;
using platform::onnx::test_support::SileroStream;
using test_support::TempDir;

// Where the build keeps the model: <build>/resources/models/silero-vad.onnx,
// beside a <build>/brisvale.
Locator build_tree() {
  return {.executable = fs::path(BRISVALE_SILERO_MODEL).parent_path().parent_path().parent_path() /
                        "brisvale"};
}

TEST(silero_vad_real, matches_a_bare_session_run_chunk_for_chunk) {
  TempDir dir;
  const auto speech = test_support::speech::make(dir, 16000, 1.5, 1.5);
  ASSERT_TRUE(speech.has_value()) << speech.error();
  // A cell of its own: the process's cell stays for the process search below,
  // whatever order the cases run in.
  ModelCell cell;
  const auto vad = SileroVad::create(build_tree(), cell);
  ASSERT_TRUE(vad.has_value()) << vad.error();
  const auto bare_session = platform::onnx::test_support::silero_session();
  ASSERT_TRUE(bare_session.has_value()) << bare_session.error();
  SileroStream bare(**bare_session);

  constexpr std::size_t chunk = SileroVad::chunk_size;
  const std::vector<float>& samples = speech->samples;
  float loudest_in_speech = 0.0f;
  float loudest_in_quiet = 0.0f;
  for (std::size_t start = 0; start + chunk <= samples.size(); start += chunk) {
    const std::span<const float, chunk> window(samples.data() + start, chunk);
    const auto ours = (*vad)->detect_speech_prob(window);
    const auto reference = bare.next(window);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    ASSERT_TRUE(reference.has_value()) << reference.error();
    EXPECT_NEAR(*ours, *reference, 1e-6) << "chunk at sample " << start;
    if (start >= speech->speech_begin && start + chunk <= speech->speech_end) {
      loudest_in_speech = std::max(loudest_in_speech, *ours);
    } else if (start + chunk + 16000 / 2 < speech->speech_begin) {
      loudest_in_quiet = std::max(loudest_in_quiet, *ours);
    }
  }
  // The comparison means something only when the model heard the speech.
  EXPECT_GT(loudest_in_speech, 0.8f);
  EXPECT_LT(loudest_in_quiet, 0.2f);
}

TEST(silero_vad_real, the_process_search_finds_the_build_copy_and_prewarm_loads_it) {
  // The cell may already hold the model (a repeated run): prewarm then keeps it.
  EXPECT_TRUE(prewarm().has_value());
  EXPECT_TRUE(session_cell().filled());
  const auto vad = SileroVad::create();
  ASSERT_TRUE(vad.has_value()) << vad.error();
  const std::vector<float> silence(SileroVad::chunk_size, 0.0f);
  const auto p = (*vad)->detect_speech_prob(silence);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_LT(*p, 0.1f);
}

}  // namespace
}  // namespace speaker_verification::silero_vad
