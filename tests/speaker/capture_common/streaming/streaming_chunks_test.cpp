/*
 * Checks how blocks of source-rate audio become 512-sample chunks at 16 kHz, and that a chunk
 * reaches both the PCM channel and the diarization link. A block given to emit_streaming_chunks
 * passes the denoiser in StreamingStages if one is set, or plain resampling if not, and takes its
 * speech flag from the caller or else from the tagger. The flush call ends a stream by filling
 * what is left up to a whole chunk. CountingDiarization is never passed in: the link finds it
 * while the object lives, so a test must create it before it emits.
 */
#include "speaker/capture_common/streaming/streaming_chunks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakes.h"

namespace speaker::capture_common {
namespace {
using test_fakes::CountingDiarization;
using test_fakes::RecordingChannel;
using test_fakes::ScriptedDetector;
using test_fakes::Tapped;

TEST(emit_streaming_chunks, plain_resampling_gives_one_chunk_per_block) {
  RecordingChannel channel;
  CountingDiarization diarization;
  const std::vector<float> block(1536, 0.5f);  // 32 ms at 48 kHz
  const auto chunks = emit_streaming_chunks(channel.sender(), 48000, block, {}, std::nullopt, 1000);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), 512u);
  ASSERT_EQ(channel.frames.size(), 1u);
  EXPECT_EQ(channel.frames[0].timestamp_ms, 1000u);
  EXPECT_EQ(channel.frames[0].is_speech, std::nullopt);  // not judged
  // The 16-bit conversion cuts instead of rounding: 0.5 x 32767 = 16383.5 becomes 16383.
  EXPECT_EQ(channel.frames[0].samples, std::vector<std::int16_t>(512, 16383));
  // The tap carries a plain bool, so a chunk nobody judged arrives there as false while its frame
  // keeps nullopt.
  EXPECT_EQ(diarization.taps, (std::vector<Tapped>{{512, false, 1000}}));
}

TEST(emit_streaming_chunks, speech_flag_table) {
  struct Case {
    std::string label;
    std::optional<bool> speech;
    bool with_tagger;
    std::optional<bool> frame_flag;
    bool tapped;
  };
  // The scripted detector scores 0.9, so the tagger by itself would say speech; the second row
  // therefore shows that the caller's false wins over it.
  const Case cases[] = {
      {"given true", true, false, true, true},
      {"given false beats the tagger", false, true, false, false},
      {"tagger decides", std::nullopt, true, true, true},
      {"neither", std::nullopt, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingChannel channel;
    CountingDiarization diarization;
    StreamingSpeechTagger tagger(std::make_unique<ScriptedDetector>(std::vector<float>{0.9f}));
    StreamingStages stages;
    if (c.with_tagger) stages.tagger = &tagger;
    (void)emit_streaming_chunks(channel.sender(), 16000, std::vector<float>(512, 0.1f), stages,
                                c.speech, 64);
    ASSERT_EQ(channel.frames.size(), 1u);
    EXPECT_EQ(channel.frames[0].is_speech, c.frame_flag);
    EXPECT_EQ(diarization.taps, (std::vector<Tapped>{{512, c.tapped, 64}}));
  }
}

TEST(emit_streaming_chunks, denoiser_chunks_are_stamped_32_ms_apart) {
  RecordingChannel channel;
  CountingDiarization diarization;
  audio_denoise::StreamingNoiseSuppressor denoiser(48000);
  // The same denoiser must serve all three calls below, because it carries unfinished samples from
  // one to the next: 1600 - 3 x 512 = 64 samples stay behind after the first call.
  StreamingStages stages{.denoiser = &denoiser};
  // 100 ms at 48 kHz: ten frames, 1600 samples at 16 kHz, three whole chunks.
  const auto chunks = emit_streaming_chunks(channel.sender(), 48000,
                                            std::vector<float>(4800, 0.01f), stages, true, 5000);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(diarization.taps,
            (std::vector<Tapped>{{512, true, 5000}, {512, true, 5032}, {512, true, 5064}}));
  ASSERT_EQ(channel.frames.size(), 3u);
  EXPECT_EQ(channel.frames[2].timestamp_ms, 5064u);
  // A block too short for a frame delivers nothing.
  EXPECT_TRUE(emit_streaming_chunks(channel.sender(), 48000, std::vector<float>(100, 0.01f), stages,
                                    true, 6000)
                  .empty());
  EXPECT_EQ(channel.frames.size(), 3u);

  // The flush drains the rest: 64 samples at 16 kHz waiting, plus the 100 + 380
  // new samples at 48 kHz as one frame: 64 + 160 = 224 samples, zero-filled.
  const auto rest = flush_streaming_chunks(channel.sender(), 48000, std::vector<float>(380, 0.01f),
                                           stages, false, 7000);
  ASSERT_EQ(rest.size(), 1u);
  // Audio fills indices 0 to 223, so 224 is the first filled-in sample.
  EXPECT_EQ(rest[0][224], 0.0f);
  EXPECT_EQ(diarization.taps.back(), (Tapped{512, false, 7000}));
}

TEST(flush_streaming_chunks, without_a_denoiser_resamples_the_last_samples) {
  RecordingChannel channel;
  CountingDiarization diarization;
  const auto chunks =
      flush_streaming_chunks(channel.sender(), 44100, std::vector<float>(441, 0.5f), {}, true, 10);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_NEAR(chunks[0][159], 0.5f, 1e-6f);  // round(441 x 16000 / 44100) = 160 samples
  EXPECT_EQ(chunks[0][160], 0.0f);
  EXPECT_EQ(channel.frames.size(), 1u);
}

TEST(diarization_link, sessions_and_taps_reach_the_installed_service_only) {
  // Nothing installed: nothing happens and the guard is empty.
  diarization_link::tap(std::vector<float>(4, 0.0f), true, 1);
  EXPECT_EQ(diarization_link::start_session(), nullptr);
  {
    CountingDiarization diarization;
    {
      // The guard owns the session and ends it when destroyed. The inner block lets it go while
      // the service still lives, so that the end can be counted.
      const auto guard = diarization_link::start_session();
      EXPECT_NE(guard, nullptr);
      EXPECT_EQ(diarization.sessions_started, 1);
      EXPECT_EQ(diarization.sessions_ended, 0);
    }
    EXPECT_EQ(diarization.sessions_ended, 1);
  }
  EXPECT_EQ(diarization_link::start_session(), nullptr);
}

}  // namespace
}  // namespace speaker::capture_common
