#include "speaker/vad_capture/hop_segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speaker::vad_capture {
namespace {

struct HopRig {
  explicit HopRig(audio_state::VadConfig config, std::uint32_t rate = 48000)
      : hop(config.hop_size),
        segmenter(
            config, rate,
            [this](std::string_view event, std::string payload) {
              events.emplace_back(event);
              payloads.push_back(std::move(payload));
            },
            [this](std::string_view event) { return event != "speech-detected" || heard; }) {}
  void loud(std::size_t n) {
    const std::vector<float> h(hop, 0.3f);
    for (std::size_t i = 0; i < n; ++i) segmenter.process_hop(h);
  }
  void quiet(std::size_t n) {
    const std::vector<float> h(hop, 0.0f);
    for (std::size_t i = 0; i < n; ++i) segmenter.process_hop(h);
  }
  std::size_t hop;
  bool heard = true;  // whether anyone would receive a "speech-detected"
  std::vector<std::string> events;
  std::vector<std::string> payloads;
  HopSegmenter segmenter;
};

// Decoded WAV data length of a "speech-detected" payload (a JSON string of base64).
std::size_t wav_samples(const std::string& payload) {
  const std::size_t b64 = payload.size() - 2;
  std::size_t padding = 0;
  if (payload[payload.size() - 2] == '=') ++padding;
  if (payload[payload.size() - 3] == '=') ++padding;
  return (b64 / 4 * 3 - padding - 44) / 2;
}

TEST(HopSegmenter, TrailingTrimKeepsOneHundredFiftyMilliseconds) {
  struct Case {
    const char* name;
    std::uint64_t quiet_hops;
    std::size_t segment;
    std::size_t trim;
  };
  const Case cases[] = {
      {"one quiet hop: 256 - 7200 is below zero", 1, 10000, 0},
      {"1000 quiet hops: cut to the last 7200", 1000, 300000, 256000 - 7200},
      {"a trim as long as the segment removes nothing", 1000, 248800, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HopSegmenter::trailing_trim(c.quiet_hops, 256, 48000, c.segment), c.trim);
  }
}

TEST(HopSegmenter, DefaultSettingsMakeAnyNonZeroHopLoud) {
  HopRig rig(audio_state::VadConfig{});
  rig.quiet(3);
  EXPECT_FALSE(rig.segmenter.in_speech());
  EXPECT_EQ(rig.segmenter.pre_roll_size(), 256u);  // one hop of pre-roll
  std::vector<float> one(256, 0.0f);
  one[100] = 1e-6f;
  rig.segmenter.process_hop(one);
  EXPECT_TRUE(rig.segmenter.in_speech());
  EXPECT_EQ(rig.events, std::vector<std::string>{"speech-start"});
  EXPECT_EQ(rig.segmenter.segment_size(), 512u);  // pre-roll then the hop
}

TEST(HopSegmenter, OneQuietHopClosesAndStaysInTheSegment) {
  audio_state::VadConfig config;
  config.silence_chunks = 1;
  HopRig rig(config);
  rig.loud(4);
  rig.quiet(1);
  ASSERT_EQ(rig.events, (std::vector<std::string>{"speech-start", "speech-detected"}));
  EXPECT_EQ(wav_samples(rig.payloads[1]), 5u * 256u);
}

TEST(HopSegmenter, LongSilenceIsCutToItsLastOneHundredFiftyMilliseconds) {
  audio_state::VadConfig config;
  config.silence_chunks = 1000;
  HopRig rig(config);
  rig.loud(10);
  rig.quiet(1000);
  ASSERT_EQ(rig.events.back(), "speech-detected");
  EXPECT_EQ(wav_samples(rig.payloads.back()), 10u * 256u + 7200u);
}

TEST(HopSegmenter, ASegmentNobodyHearsIsNotSent) {
  audio_state::VadConfig config;
  config.silence_chunks = 1;
  HopRig rig(config);
  rig.heard = false;
  rig.loud(4);
  rig.quiet(1);
  EXPECT_EQ(rig.events, std::vector<std::string>{"speech-start"});
  EXPECT_FALSE(rig.segmenter.in_speech());
  EXPECT_EQ(rig.segmenter.segment_size(), 0u);
  rig.heard = true;
  rig.loud(4);
  rig.quiet(1);
  EXPECT_EQ(rig.events,
            (std::vector<std::string>{"speech-start", "speech-start", "speech-detected"}));
}

TEST(HopSegmenter, TooFewLoudHopsAreDiscarded) {
  audio_state::VadConfig config;
  config.silence_chunks = 2;
  config.min_speech_chunks = 3;
  HopRig rig(config);
  rig.loud(2);
  rig.quiet(2);
  EXPECT_EQ(rig.events, (std::vector<std::string>{"speech-start", "speech-discarded"}));
  EXPECT_EQ(rig.payloads[1], "\"Audio too short (likely background noise)\"");
}

TEST(HopSegmenter, ALoudRunPastThirtySecondsIsSentAtOnce) {
  audio_state::VadConfig config;
  config.hop_size = 1600;
  HopRig rig(config, 16000);
  rig.loud(300);  // exactly 30 s: not yet past
  EXPECT_EQ(rig.events, std::vector<std::string>{"speech-start"});
  rig.loud(1);
  EXPECT_EQ(rig.events, (std::vector<std::string>{"speech-start", "speech-detected"}));
  EXPECT_FALSE(rig.segmenter.in_speech());
  rig.loud(1);
  EXPECT_EQ(rig.events.back(), "speech-start");
}

}  // namespace
}  // namespace speaker::vad_capture
