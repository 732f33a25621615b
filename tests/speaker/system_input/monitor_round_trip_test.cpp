// System audio against a private PulseAudio daemon: what paplay plays into the
// default sink comes back from the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/audio/pulse_server.h"
#include "speaker/system_input/default_devices.h"
#include "speaker/system_input/speaker_input.h"
#include "support/pulse_daemon.h"

namespace speaker::system_input {
namespace {

using namespace std::chrono_literals;

std::vector<std::int16_t> read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Reads until `count` samples have come after the first audible one, or the
// stream ends, or 20 s pass.
std::vector<float> record_after_onset(SpeakerStream& stream, std::size_t count) {
  std::vector<float> kept;
  boost::asio::io_context context;
  auto reader = [&]() -> boost::asio::awaitable<void> {
    std::vector<float> block(4096);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (kept.size() < count && std::chrono::steady_clock::now() < deadline) {
      const auto waited = co_await stream.wait(250ms);
      if (waited == SpeakerStream::Wait::ended) break;
      const std::size_t n = stream.read(block);
      for (std::size_t i = 0; i < n && kept.size() < count; ++i)
        if (!kept.empty() || std::abs(block[i]) > 0.0f) kept.push_back(block[i]);
    }
  };
  boost::asio::co_spawn(context, reader(), boost::asio::detached);
  context.run();
  return kept;
}

class MonitorRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    server_ = platform::audio::make_pulse_server();
  }
  std::unique_ptr<support::PulseDaemon> daemon_;
  std::shared_ptr<platform::audio::AudioServer> server_;
};

TEST_F(MonitorRoundTrip, PlayedWavReadsBackWithinOneStep) {
  auto input = SpeakerInput::create(server_, std::nullopt);
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->device_uid(), "brisvale_a");
  auto stream = std::move(*input).stream();
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ((*stream)->sample_rate(), 48000u);

  const auto wav = daemon_->folder() / "sweep.wav";
  const auto raw = daemon_->folder() / "sweep.raw";
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 " + wav.string() +
                         " synth 0.5 sine 200-4000 vol 0.6 2>/dev/null && sox " + wav.string() +
                         " -t raw -e signed -b 16 -c 1 " + raw.string() + " remix 1")
                            .c_str()),
            0);
  std::vector<std::int16_t> played = read_raw(raw);
  // Both start at the first audible sample.
  while (!played.empty() && played.front() == 0) played.erase(played.begin());
  ASSERT_GT(played.size(), 20000u);
  ASSERT_EQ(daemon_->run("paplay " + wav.string()), 0);

  const std::vector<float> heard = record_after_onset(**stream, played.size());
  ASSERT_EQ(heard.size(), played.size());
  // Alignment: the played offset where the first 1000 heard samples fit best
  // (the server may cut the first few milliseconds of a new playback).
  auto misfit = [&](std::size_t shift, std::size_t count) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
      worst =
          std::max(worst, std::abs(heard[i] * 32768.0f - static_cast<float>(played[i + shift])));
    return worst;
  };
  std::size_t shift = 0;
  for (std::size_t k = 1; k < 4800; ++k)
    if (misfit(k, 1000) < misfit(shift, 1000)) shift = k;
  EXPECT_LE(misfit(shift, played.size() - shift), 1.0f) << "shift " << shift;
  EXPECT_LT(shift, 4800u);
}

TEST_F(MonitorRoundTrip, DefaultSinkSwitchIsSeenAndTheStreamStays) {
  auto input = SpeakerInput::create(server_, std::nullopt);
  ASSERT_TRUE(input) << input.error();
  auto stream = std::move(*input).stream();
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_FALSE(default_output_device_changed_from(*server_, "brisvale_a"));
  ASSERT_EQ(daemon_->run("pactl set-default-sink brisvale_b"), 0);
  // The answer comes from the device state the server's events keep, which takes
  // the new default up a moment after pactl returns.
  ASSERT_TRUE(support::wait_for_devices(*server_, [](const platform::audio::DeviceSnapshot& d) {
    return d.info.default_sink == "brisvale_b";
  }));
  EXPECT_TRUE(default_output_device_changed_from(*server_, "brisvale_a"));
  // The stream did not follow the default: it still records brisvale_a's monitor.
  auto monitor = server_->source_by_name("brisvale_a.monitor");
  auto outputs = server_->list_source_outputs();
  ASSERT_TRUE(monitor && outputs);
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ(outputs->front().device, monitor->index);
  EXPECT_FALSE((*stream)->ended());
}

TEST_F(MonitorRoundTrip, UnloadingTheSinkEndsTheStream) {
  auto input = SpeakerInput::create(server_, std::nullopt);
  ASSERT_TRUE(input) << input.error();
  auto stream = std::move(*input).stream();
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  const auto heard = record_after_onset(**stream, 1'000'000);
  EXPECT_TRUE((*stream)->ended());
  EXPECT_EQ(SpeakerInput::create(server_, std::nullopt).error(), "no default output device");
}

}  // namespace
}  // namespace speaker::system_input
