#include "audio_denoise/streaming.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_denoise/frame_suppressor.h"

namespace audio_denoise {
namespace {

// Records each frame it is given (on the 16-bit scale) and answers silence, so
// a test sees which output came through the suppressor.
class SilencingSuppressor final : public FrameSuppressor {
 public:
  explicit SilencingSuppressor(std::vector<std::vector<float>>* frames) : frames_(frames) {}
  void process(std::span<const float, frame_samples> in,
               std::span<float, frame_samples> out) override {
    frames_->emplace_back(in.begin(), in.end());
    std::fill(out.begin(), out.end(), 0.0f);
  }

 private:
  std::vector<std::vector<float>>* frames_;
};

TEST(resample_fixed_output, table) {
  struct Case {
    std::string label;
    std::vector<float> in;
    std::uint32_t from;
    std::uint32_t to;
    std::size_t length;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"same rate cuts", {0.1f, 0.2f, 0.3f}, 48000, 48000, 2, {0.1f, 0.2f}},
      {"same rate fills", {0.1f}, 16000, 16000, 3, {0.1f, 0.0f, 0.0f}},
      {"constant up", std::vector<float>(10, 0.5f), 16000, 48000, 30, std::vector<float>(30, 0.5f)},
      {"constant down", std::vector<float>(30, -0.5f), 48000, 16000, 10,
       std::vector<float>(10, -0.5f)},
      {"empty input", {}, 16000, 48000, 4, std::vector<float>(4, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<float> out = resample_fixed_output(c.in, c.from, c.to, c.length);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
  }
}

TEST(streaming_noise_suppressor, first_frame_passes_unprocessed_later_ones_are_suppressed) {
  std::vector<std::vector<float>> frames;
  StreamingNoiseSuppressor denoiser(48000, std::make_unique<SilencingSuppressor>(&frames));
  // 480 samples: one frame, 160 samples queued, no chunk yet.
  EXPECT_TRUE(denoiser.process_source_chunk(std::vector<float>(480, 0.5f)).empty());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], std::vector<float>(480, 0.5f * 32767.0f));
  // Two more frames: 480 samples queued; a fourth completes the first chunk.
  EXPECT_TRUE(denoiser.process_source_chunk(std::vector<float>(960, 2.0f)).empty());
  EXPECT_EQ(frames[1], std::vector<float>(480, 32767.0f));  // clamped before scaling
  const auto chunks = denoiser.process_source_chunk(std::vector<float>(480, 0.5f));
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 512u);
  for (std::size_t i = 0; i < 160; ++i) EXPECT_NEAR(chunks[0][i], 0.5f, 1e-6f) << i;
  for (std::size_t i = 160; i < 512; ++i) EXPECT_EQ(chunks[0][i], 0.0f) << i;
}

TEST(streaming_noise_suppressor, sixteen_khz_source_is_raised_to_48k_frames) {
  std::vector<std::vector<float>> frames;
  StreamingNoiseSuppressor denoiser(16000, std::make_unique<SilencingSuppressor>(&frames));
  // 320 samples become 960 at 48 kHz: two frames, 320 samples at 16 kHz.
  EXPECT_TRUE(denoiser.process_source_chunk(std::vector<float>(320, 0.25f)).empty());
  EXPECT_EQ(frames.size(), 2u);
  const auto rest = denoiser.flush();
  ASSERT_EQ(rest.size(), 1u);
  for (std::size_t i = 0; i < 160; ++i) EXPECT_NEAR(rest[0][i], 0.25f, 1e-6f) << i;  // unprocessed
  for (std::size_t i = 160; i < 512; ++i) EXPECT_EQ(rest[0][i], 0.0f) << i;  // silenced, then fill
  EXPECT_TRUE(denoiser.process_source_chunk({}).empty());
}

TEST(streaming_noise_suppressor, flush_resamples_the_rest_and_zero_fills) {
  std::vector<std::vector<float>> frames;
  StreamingNoiseSuppressor denoiser(48000, std::make_unique<SilencingSuppressor>(&frames));
  // One frame (160 samples at 16 kHz) and 100 samples left at 48 kHz.
  EXPECT_TRUE(denoiser.process_source_chunk(std::vector<float>(580, 0.5f)).empty());
  const auto chunks = denoiser.flush();
  ASSERT_EQ(chunks.size(), 1u);
  // 160 + round(33.3) = 193 samples of audio, then zeros.
  for (std::size_t i = 0; i < 193; ++i) EXPECT_NEAR(chunks[0][i], 0.5f, 1e-6f) << i;
  for (std::size_t i = 193; i < 512; ++i) EXPECT_EQ(chunks[0][i], 0.0f) << i;
  EXPECT_TRUE(denoiser.flush().empty());
}

TEST(streaming_noise_suppressor, chunks_match_the_audio_length) {
  std::vector<std::vector<float>> frames;
  StreamingNoiseSuppressor denoiser(44100, std::make_unique<SilencingSuppressor>(&frames));
  std::size_t chunks = 0;
  // 10 s in 1411-sample blocks: about 10 s at 16 kHz, less at most a frame.
  for (int block = 0; block < 312; ++block) {
    chunks += denoiser.process_source_chunk(std::vector<float>(1411, 0.1f)).size();
  }
  chunks += denoiser.flush().size();
  EXPECT_NEAR(static_cast<double>(chunks) * 512, 312 * 1411 * 16000.0 / 44100.0, 512 + 160);
}

// The library behind the suppressor warns on standard error whenever its voice
// detection is switched, even off; a meeting makes several suppressors.
TEST(speex_suppressor, making_and_running_one_prints_nothing_on_standard_error) {
  testing::internal::CaptureStderr();
  {
    std::unique_ptr<FrameSuppressor> suppressor = speex_suppressor();
    std::vector<float> in(frame_samples, 100.0f);
    std::vector<float> out(frame_samples);
    suppressor->process(std::span<const float, frame_samples>(in.data(), frame_samples),
                        std::span<float, frame_samples>(out.data(), frame_samples));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace audio_denoise
