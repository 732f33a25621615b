// The PCM batch format and the channel's send path: writing and reading a batch
// of four 512-sample frames, and handing one frame to an open transport whose
// worker sends to a channel that takes everything (the interface acknowledges at
// once). Targets: write <= 2 us, send <= 1 us.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_ipc/channel_commands.h"

namespace ai = speaker::audio_ipc;

namespace {

std::vector<ai::AudioPcmFrame> four_frames() {
  std::vector<ai::AudioPcmFrame> frames(4);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    frames[k].payload.assign(1024, static_cast<std::uint8_t>(k));
    frames[k].sequence = k + 1;
  }
  return frames;
}

void write_four(benchmark::State& state) {
  const auto frames = four_frames();
  for (auto _ : state) benchmark::DoNotOptimize(ai::write_batch(frames));
}
BENCHMARK(write_four);

void read_four(benchmark::State& state) {
  const auto bytes = ai::write_batch(four_frames());
  for (auto _ : state) benchmark::DoNotOptimize(ai::read_batch(bytes, std::nullopt));
}
BENCHMARK(read_four);

// Takes every batch and acknowledges it at once.
class AckingChannel final : public platform::desktop::Channel {
 public:
  std::shared_ptr<ai::AudioPcmChannelState> state;
  std::uint64_t registration = 0;
  std::uint64_t id() const override { return 1; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    const auto read = ai::read_batch(bytes, std::nullopt);
    if (read.has_value()) (void)ai::ack_audio_pcm_batch(state, registration, read->last_sequence);
    return true;
  }
};

void send_frame(benchmark::State& state) {
  auto channel_state = std::make_shared<ai::AudioPcmChannelState>();
  auto audio = std::make_shared<speaker::audio_state::AudioState>();
  auto channel = std::make_shared<AckingChannel>();
  channel->state = channel_state;
  const auto id = ai::register_audio_pcm_channel(channel_state, audio, nullptr, channel);
  if (!id.has_value()) {
    state.SkipWithError("registration failed");
    return;
  }
  channel->registration = *id;
  const speaker::capture_common::App app{};
  std::vector<std::uint8_t> payload(1024, 7);
  for (auto _ : state) {
    ai::AudioPcmFrame frame;
    frame.payload = payload;
    if (!ai::send_or_fallback(app, *channel_state, std::move(frame))) {
      state.SkipWithError("the transport refused a frame");
      break;
    }
    // Keep the queue from filling: the bench measures the sender, not the backlog.
    state.PauseTiming();
    auto& control = *channel_state->transport->control;
    for (;;) {
      std::lock_guard lock(control.retained_mutex);
      if (control.retained.size() <= 64) break;
    }
    state.ResumeTiming();
  }
  ai::unregister_audio_pcm_channel(channel_state, audio, *id);
}
BENCHMARK(send_frame)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
