// The streaming step against the real PCM channel state of the application:
// before the interface registers a channel, each chunk reaches it as the
// system-audio JSON event.
#include "speaker/capture_common/streaming/app_stream.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/desktop/state_registry.h"
#include "speaker/audio_ipc/transport.h"
#include "support/fake_desktop.h"

namespace speaker::capture_common {
namespace {
namespace pd = platform::desktop;

// Name and payload of one event; the defaulted comparison lets the tests match the full sequence,
// order included.
struct Heard {
  std::string name;
  std::string payload;
  bool operator==(const Heard&) const = default;
};

class AppStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) {
      heard_.push_back({e.name, e.payload_json});
    });
    auto states = std::make_shared<pd::StateRegistry>();
    // The channel state is managed but no channel is ever registered on it, which is what sends
    // each chunk down the event path.
    states->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
    app_ = App{desktop_, states};
  }

  std::shared_ptr<pd::Desktop> desktop_;
  App app_;
  std::vector<Heard> heard_;
};

// Builds the expected payload for one chunk of 512 equal samples. `speech` is inserted without
// quotes, so it must be a JSON word: "null", "true" or "false".
std::string chunk_event(std::int16_t value, std::string_view speech, std::uint64_t ts) {
  return fmt::format(R"({{"samples":[{}],"is_speech":{},"timestamp":{}}})",
                     fmt::join(std::vector<std::int16_t>(512, value), ","), speech, ts);
}

TEST_F(AppStreamTest, chunks_reach_the_interface_as_fallback_events_with_their_flags) {
  // Hooks itself onto the diarization link while it lives, so it has to exist before the first
  // chunk is emitted.
  test_fakes::CountingDiarization diarization;
  StreamingSpeechTagger tagger(
      std::make_unique<test_fakes::ScriptedDetector>(std::vector<float>{0.9f}));
  // 1536 samples at 48000 Hz last 32 ms, which is 512 samples at 16 kHz and so exactly one chunk
  // per call. A level of 0.5 becomes 16383, because 0.5 * 32767 = 16383.5 loses its fraction.
  const std::vector<float> block(1536, 0.5f);
  (void)emit_streaming_chunks(app_, 48000, block, {}, std::nullopt, 1000);
  (void)emit_streaming_chunks(app_, 48000, block, {.tagger = &tagger}, std::nullopt, 1032);
  (void)flush_streaming_chunks(app_, 48000, block, {}, false, 1064);
  // The three flags come from three sources: no tagger and no given flag yields null, the tagger's
  // 0.9 window yields true, and the flush passes on the false it was handed.
  EXPECT_EQ(heard_, (std::vector<Heard>{{"audio-chunk-test", chunk_event(16383, "null", 1000)},
                                        {"audio-chunk-test", chunk_event(16383, "true", 1032)},
                                        {"audio-chunk-test", chunk_event(16383, "false", 1064)}}));
  // The tap sees all three chunks, the one without a speech decision included.
  EXPECT_EQ(diarization.taps.size(), 3u);
}

TEST_F(AppStreamTest, an_empty_chunk_is_refused_and_sends_nothing) {
  EXPECT_EQ(emit_16k_pcm(app_, {}, true, 5).error(), "Empty 16k audio buffer");
  // Samples outside -1..1 are clamped before conversion: 1.5 gives 32767 and -1.5 gives -32767.
  // Two samples are enough, so this call does not insist on full 512-sample chunks.
  const std::vector<float> chunk{1.5f, -1.5f};
  EXPECT_TRUE(emit_16k_pcm(app_, chunk, std::nullopt, 6).has_value());
  // The list has a single entry, which also proves that the refused empty buffer sent no event.
  EXPECT_EQ(heard_,
            (std::vector<Heard>{{"audio-chunk-test",
                                 R"({"samples":[32767,-32767],"is_speech":null,"timestamp":6})"}}));
}

}  // namespace
}  // namespace speaker::capture_common
