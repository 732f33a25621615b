// A channel state with its audio state and a recording fake desktop, a channel
// toward a pretend page that records (and may refuse) batches, and waits on
// what arrives.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/capture_common/app.h"
#include "support/fake_desktop.h"

namespace speaker_test {

class RecordingChannel final : public platform::desktop::Channel {
 public:
  std::uint64_t id() const override { return 9; }
  bool send_json(std::string) override { return accepting.load(); }
  bool send_bytes(std::vector<std::uint8_t> bytes) override;

  // Waits until `done` holds (checked after every batch), at most 10 s.
  bool wait_for(
      const std::function<bool(const std::vector<speaker::audio_ipc::DecodedBatch>&)>& done);
  std::vector<speaker::audio_ipc::DecodedBatch> batches();

  std::atomic<bool> accepting{true};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<speaker::audio_ipc::DecodedBatch> batches_;  // guarded by mutex_
};

struct Heard {
  std::string name;
  std::string payload;
};

class ChannelWorld {
 public:
  ChannelWorld();
  ~ChannelWorld();

  std::uint64_t register_channel(std::shared_ptr<RecordingChannel> channel);
  std::vector<Heard> heard();
  std::vector<std::string> heard_names();
  // Waits until an event of this name was heard, at most 10 s.
  bool wait_for_event(const std::string& name);
  // The current transport's control (a transport must be registered).
  speaker::audio_ipc::TransportControl& control();

  std::shared_ptr<platform::desktop::Desktop> desktop;
  std::shared_ptr<platform::desktop::StateRegistry> states;
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state;
  std::shared_ptr<speaker::audio_state::AudioState> audio;
  speaker::capture_common::App app;

 private:
  std::mutex mutex_;
  std::condition_variable heard_changed_;
  std::vector<Heard> heard_;  // guarded by mutex_
};

// A 512-sample speaker frame whose first sample is `marker`.
speaker::audio_ipc::AudioPcmFrame speaker_frame(std::int16_t marker);

}  // namespace speaker_test
