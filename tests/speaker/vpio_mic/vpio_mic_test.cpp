#include "speaker/vpio_mic/vpio_mic.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_audio.h"

namespace {

namespace vp = speaker::vpio_mic;
namespace types = speaker::microphone::types;
namespace ac = speaker::audio_clock;
using platform::audio::SourceInfo;
using namespace std::chrono_literals;

SourceInfo vpio_source(std::string name, std::uint32_t rate, std::uint8_t channels) {
  SourceInfo s;
  s.name = std::move(name);
  s.rate = rate;
  s.channels = channels;
  return s;
}

TEST(vpio_mic, which_source_counts_as_echo_cancelled) {
  SourceInfo monitor = vpio_source("echo-cancel-sink.monitor", 48000, 2);
  monitor.monitor_of_sink = "echo-cancel-sink";
  const std::vector<SourceInfo> sources = {vpio_source("alsa_input.usb", 48000, 1), monitor,
                                           vpio_source("alsa_input.usb.Echo-Cancel", 32000, 1),
                                           vpio_source("echo_cancel_source", 16000, 1)};
  SourceInfo described = vpio_source("filter.1", 48000, 1);
  described.description = "Desk mic (noise filter)";
  EXPECT_EQ(vp::find_echo_cancelled_source(sources, "")->name, "alsa_input.usb.Echo-Cancel");
  EXPECT_EQ(vp::find_echo_cancelled_source(sources, "echo_cancel_source")->name,
            "echo_cancel_source")
      << "the default source wins";
  EXPECT_FALSE(vp::find_echo_cancelled_source({sources[0], monitor}, "").has_value());
  EXPECT_FALSE(vp::find_echo_cancelled_source({described}, "").has_value());
  described.description = "Desk mic (Echo Cancelled with Speakers)";
  EXPECT_EQ(vp::find_echo_cancelled_source({described}, "")->name, "filter.1");
}

TEST(vpio_mic, channel_zero_of_interleaved_reads) {
  EXPECT_EQ(vp::channel_zero(std::vector<float>{1, 2, 3, 4, 5, 6}, 3), (std::vector<float>{1, 4}));
  EXPECT_EQ(vp::channel_zero(std::vector<float>{1, 2}, 1), (std::vector<float>{1, 2}));
}

struct VpioFixture {
  std::shared_ptr<platform::audio::fake::FakeAudioServer> server =
      std::make_shared<platform::audio::fake::FakeAudioServer>();
  std::shared_ptr<ac::AudioPacketQueue> queue = std::make_shared<ac::AudioPacketQueue>(64);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<types::StartupReceiver> opened_rx;
  std::optional<types::PathArgs> args;

  VpioFixture() {
    auto [opened, rx] = types::MicStreamOpened::channel_with_recovery(nullptr);
    opened_rx = std::move(rx);
    args = types::PathArgs{queue,
                           stop,
                           std::make_shared<std::atomic<bool>>(true),
                           std::make_shared<std::atomic<std::uint8_t>>(1),
                           std::move(opened),
                           std::nullopt,
                           server};
  }
};

TEST(vpio_mic, without_an_echo_cancelled_source_the_path_fails_before_any_stream) {
  VpioFixture f;
  f.server->add_source(vpio_source("mic_a", 48000, 1));
  const std::optional<std::string> failure = vp::run_vpio_mic_capture(*f.args, 5ms);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("set_vp_enabled failed: ")) << *failure;
  EXPECT_EQ(f.server->record_calls(), 0u);
}

TEST(vpio_mic, channel_zero_of_1024_frame_reads_reaches_the_queue_at_16_khz) {
  VpioFixture f;
  f.server->add_source(vpio_source("mic_a.echo-cancel", 48000, 3));
  std::future<std::optional<std::string>> ended =
      std::async(std::launch::async, [&f] { return vp::run_vpio_mic_capture(*f.args, 5ms); });
  EXPECT_EQ(f.opened_rx->wait(), std::optional<Status>(Status{})) << "opened once the stream runs";
  // 600 frames, then 600 more: one read of 1024 frames.
  std::vector<float> block(600 * 3);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i % 3 == 0) ? 0.5f : -0.9f;
  f.server->push("mic_a.echo-cancel", block, 3);
  EXPECT_EQ(f.queue->depth(), 0u);
  f.server->push("mic_a.echo-cancel", block, 3);
  ASSERT_EQ(f.queue->depth(), 1u);
  std::optional<ac::AudioPacket> packet = f.queue->wait_pop();
  EXPECT_EQ(packet->samples.size(), 341u);
  EXPECT_EQ(packet->samples[10], 0.5f) << "channel 0 only";
  f.stop->store(true);
  EXPECT_EQ(ended.get(), std::nullopt);
  EXPECT_EQ(f.server->open_streams(), 0u);
}

}  // namespace
