// The world of the system-audio tests against a private PulseAudio daemon: the
// application's commands through its router, a sound server of the test's own
// (installed as the process's), and the PCM channel registered as the interface
// registers it, with a channel that reads and acknowledges every batch as the
// interface does and times the system-audio frames that hold sound.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/pulse_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state.h"
#include "support/fake_desktop.h"
#include "support/pulse_daemon.h"

namespace system_audio_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pd = platform::desktop;

// The interface's end of the channel: every batch is read with the interface's
// checks and acknowledged at once; system-audio frames holding sound are timed.
class AckingChannel final : public pd::Channel {
 public:
  std::uint64_t id() const override { return 9; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    auto batch = speaker::audio_ipc::read_batch(bytes, std::nullopt);
    if (!batch) {
      bad_batches.fetch_add(1);
      return true;
    }
    for (const auto& frame : batch->frames) {
      if (frame.source != speaker::audio_ipc::source_speaker) continue;
      const auto* samples = reinterpret_cast<const std::int16_t*>(frame.payload.data());
      const std::size_t count = frame.payload.size() / 2;
      if (std::any_of(samples, samples + count,
                      [](std::int16_t s) { return s > 300 || s < -300; })) {
        std::lock_guard lock(mutex);
        last_sound = Clock::now();
        heard.notify_all();
      }
    }
    (void)speaker::audio_ipc::ack_audio_pcm_batch(state, registration, batch->last_sequence);
    return true;
  }
  // Waits until a system-audio frame with sound arrives after `since`.
  bool sound_after(Clock::time_point since, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return heard.wait_for(lock, limit, [&] { return last_sound && *last_sound > since; });
  }

  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> state;
  std::uint64_t registration = 0;
  std::atomic<std::size_t> bad_batches{0};
  std::mutex mutex;
  std::condition_variable heard;
  std::optional<Clock::time_point> last_sound;  // guarded by mutex
};

// The test fixtures derive from a gtest base and this, calling set_up() and
// tear_down() from their own SetUp() and TearDown().
class SystemAudioWorld {
 protected:
  // Starts the daemon (the case is skipped without one), the server, the runtime
  // and the router, and registers the channel.
  void set_up();
  void tear_down();
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    handler_(router_test::call(command, args), reply);
    return reply->wait();
  }
  struct Heard {
    std::string name;
    std::string payload;
    Clock::time_point at;
  };
  // The `times`-th `name` heard at or after `since`.
  std::optional<Heard> wait_for(const std::string& name, Clock::time_point since,
                                std::chrono::seconds limit = 60s, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    std::optional<Heard> found;
    cv_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const Heard& h : events_)
        if (h.name == name && h.at >= since && ++seen == times) {
          found = h;
          return true;
        }
      return false;
    });
    return found;
  }
  // The names heard, in order, without the progress ticks.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Heard& h : events_)
      if (h.name != "recording-progress") out.push_back(h.name);
    return out;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const Heard& h) { return h.name == name; }));
  }
  // Plays a sound made by sox from `synth` into the default output, in the background.
  void play(const std::string& synth = "synth 4 sine 440 vol 0.4") {
    const auto wav = daemon_->folder() / "played.wav";
    ASSERT_EQ(
        std::system(
            ("sox -n -r 48000 -c 2 -b 16 " + wav.string() + " " + synth + " 2>/dev/null").c_str()),
        0);
    ASSERT_EQ(daemon_->run("paplay " + wav.string() + " >/dev/null 2>&1 &"), 0);
  }
  std::unique_ptr<support::PulseDaemon> daemon_;
  std::shared_ptr<platform::audio::AudioServer> server_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  std::shared_ptr<speaker::audio_state::AudioState> audio_ =
      std::make_shared<speaker::audio_state::AudioState>();
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state_ =
      std::make_shared<speaker::audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<AckingChannel> channel_ = std::make_shared<AckingChannel>();
  pd::InvokeHandler handler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Heard> events_;  // guarded by mutex_
  bool runtime_started_ = false;
  bool ready_ = false;
};

}  // namespace system_audio_test
