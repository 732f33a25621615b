/*
 * Gives the channel tests their scaffolding: a world that ties a fake desktop, a state registry,
 * the channel state and the audio state together, and a page-side channel that decodes and stores
 * what it is sent. Batches and desktop events can arrive on other threads, so both classes append
 * under their own mutex, notify a condition variable, and let tests wait or take a copy. A channel
 * has to be registered before the transport's control is asked for.
 */
#include "channel_fixture.h"

#include <algorithm>
#include <utility>

namespace speaker_test {

namespace ai = speaker::audio_ipc;
using namespace std::chrono_literals;

bool RecordingChannel::send_bytes(std::vector<std::uint8_t> bytes) {
  if (!accepting.load()) return false;
  // No previous sequence is passed, so a gap between two batches is not noticed here; tests check
  // the numbering on the stored batches.
  auto read = ai::read_batch(bytes, std::nullopt);
  {
    std::lock_guard lock(mutex_);
    if (read.has_value()) batches_.push_back(std::move(*read));
  }
  changed_.notify_all();
  return true;
}

bool RecordingChannel::wait_for(
    const std::function<bool(const std::vector<ai::DecodedBatch>&)>& done) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must look only at the vector it is given: calling
  // batches() from it would lock the same mutex twice.
  return changed_.wait_for(lock, 10s, [&] { return done(batches_); });
}

std::vector<ai::DecodedBatch> RecordingChannel::batches() {
  std::lock_guard lock(mutex_);
  return batches_;
}

ChannelWorld::ChannelWorld()
    : desktop(platform::desktop::fake::create({})),
      states(std::make_shared<platform::desktop::StateRegistry>()),
      channel_state(std::make_shared<ai::AudioPcmChannelState>()),
      audio(std::make_shared<speaker::audio_state::AudioState>()) {
  states->manage(audio);
  states->manage(channel_state);
  desktop->listen_all([this](const platform::desktop::Event& e) {
    {
      std::lock_guard lock(mutex_);
      heard_.push_back({e.name, e.payload_json});
    }
    heard_changed_.notify_all();
  });
  app = speaker::capture_common::App{desktop, states};
}

ChannelWorld::~ChannelWorld() {
  std::unique_ptr<ai::Transport> left;
  {
    std::lock_guard lock(channel_state->transport_mutex);
    // Taken out under the lock but shut down after its release, so shut_down never runs while this
    // thread holds transport_mutex.
    left = std::move(channel_state->transport);
  }
  if (left) left->shut_down();
}

std::uint64_t ChannelWorld::register_channel(std::shared_ptr<RecordingChannel> channel) {
  const auto id = ai::register_audio_pcm_channel(channel_state, audio, desktop, std::move(channel));
  // Zero stands for a refused registration, so a test that needs the channel checks for a non-zero
  // id.
  return id.has_value() ? *id : 0;
}

std::vector<Heard> ChannelWorld::heard() {
  std::lock_guard lock(mutex_);
  return heard_;
}

bool ChannelWorld::wait_for_event(const std::string& name) {
  std::unique_lock lock(mutex_);
  return heard_changed_.wait_for(lock, 10s, [&] {
    return std::any_of(heard_.begin(), heard_.end(),
                       [&](const Heard& h) { return h.name == name; });
  });
}

speaker::audio_ipc::TransportControl& ChannelWorld::control() {
  std::lock_guard lock(channel_state->transport_mutex);
  return *channel_state->transport->control;
}

std::vector<std::string> ChannelWorld::heard_names() {
  std::vector<std::string> names;
  for (const Heard& h : heard()) names.push_back(h.name);
  return names;
}

ai::AudioPcmFrame speaker_frame(std::int16_t marker) {
  std::vector<std::int16_t> samples(512, 0);
  samples[0] = marker;
  ai::AudioPcmFrame f;
  f.payload = ai::pcm_to_bytes(samples);
  f.timestamp_ms = 1000;
  return f;
}

}  // namespace speaker_test
