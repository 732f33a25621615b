// The tagger with the real voice-activity model on synthesised speech at a
// device rate: the frames sent for the spoken span are tagged as speech, the
// silence around it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fakes.h"
#include "speaker/capture_common/streaming/streaming_chunks.h"
#include "speech_fixture.h"

namespace speaker::capture_common {
namespace {
using test_fakes::CountingDiarization;
using test_fakes::RecordingChannel;

TEST(speech_tagger_real, tags_the_spoken_span) {
  test_support::TempDir dir;
  constexpr std::uint32_t rate = 48000;
  const auto speech = test_support::speech::make(dir, rate, 1.5, 1.5);
  ASSERT_TRUE(speech.has_value()) << speech.error();
  auto tagger = StreamingSpeechTagger::create();
  ASSERT_TRUE(tagger.has_value()) << tagger.error();

  RecordingChannel channel;
  CountingDiarization diarization;
  constexpr std::size_t block = rate * 32 / 1000;  // one chunk per block
  const std::vector<float>& samples = speech->samples;
  for (std::size_t start = 0; start + block <= samples.size(); start += block) {
    (void)emit_streaming_chunks(channel.sender(), rate, {samples.data() + start, block},
                                {.tagger = tagger->get()}, std::nullopt, start / 48);
  }
  std::string line;
  std::vector<std::size_t> speaking;
  for (std::size_t i = 0; i < channel.frames.size(); ++i) {
    ASSERT_TRUE(channel.frames[i].is_speech.has_value());
    line += *channel.frames[i].is_speech ? '#' : '.';
    if (*channel.frames[i].is_speech) speaking.push_back(i);
    EXPECT_EQ(diarization.taps[i].speech, *channel.frames[i].is_speech);
  }
  std::printf("[tagger] %s\n", line.c_str());
  ASSERT_FALSE(speaking.empty());

  // Spoken span in chunks; the tag stays on for the hangover after it.
  const auto first_spoken = static_cast<double>(speech->speech_begin / block);
  const auto last_spoken = static_cast<double>((speech->speech_end - 1) / block);
  const double hangover = StreamingSpeechTagger::hangover_windows;
  EXPECT_NEAR(static_cast<double>(speaking.front()), first_spoken, 2);
  EXPECT_NEAR(static_cast<double>(speaking.back()), last_spoken + hangover, 2);
  // One run: no gap inside the spoken span.
  EXPECT_EQ(speaking.back() - speaking.front() + 1, speaking.size());
}

}  // namespace
}  // namespace speaker::capture_common
