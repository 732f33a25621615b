// Microphone capture through the application's router against a private
// PulseAudio daemon whose null source is the microphone: start, first audio,
// the frames' path, a default-source change recovered mid-capture, and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/audio_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_ipc/frame.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"
#include "support/pulse_daemon.h"

namespace {

using router_test::call;
using router_test::FakeReply;
using namespace std::chrono_literals;

// Named here because open_room() takes one by reference, while the full class comes only after the
// fixture.
class MicFrameChannel;

// Builds the application's full command table over a private sound daemon, with a fake desktop
// standing in for the window system. Commands go through invoke(), and events collect in events_
// while invoke() or heard() pumps the desktop loop.
class MicRoutePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    // Skipping here leaves the runtime unstarted and the handler unset. TearDown still runs, so it
    // checks daemon_ before touching either.
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    platform::audio::install_server(nullptr);
    runtime_.start();
    desktop_ = platform::desktop::fake::create({});
    desktop_->listen_all([this](const platform::desktop::Event& e) {
      // The capture threads emit while the test thread reads, so events_ is touched only under the
      // mutex.
      std::lock_guard lock(mutex_);
      events_.push_back(e.name + " " + e.payload_json);
    });
    // The conversion hands the registry a Desktop and not a FakeDesktop, the type the commands
    // work with.
    states_->manage(std::shared_ptr<platform::desktop::Desktop>(desktop_));
    states_->manage(channel_state_);
    states_->manage(std::make_shared<speaker::microphone::types::MicCaptureState>());
    states_->manage(audio_);
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
  }
  void TearDown() override {
    if (!daemon_) return;
    (void)invoke("stop_mic_capture");
    (void)invoke("stop_system_audio_capture");
    // The runtime goes down after both captures were stopped, because the stop commands need it to
    // run and answer.
    runtime_.stop();
    runtime_.join();
    // Environment variables belong to the whole process, so a path chosen by one test would
    // otherwise carry over into the next.
    unsetenv("BRISVALE_AEC3");
    unsetenv("BRISVALE_VPIO");
  }
  // Sends a command and pumps the desktop loop while it is pending. The loop allows 4000 rounds of
  // 5 ms, at least 20 seconds, which is longer than the 10 and 8 second limits the microphone
  // commands quote in their timeouts.
  std::string invoke(const std::string& command) {
    auto reply = std::make_shared<FakeReply>();
    handler_(call(command), reply);
    // Events from the capture threads reach listeners only while the loop runs.
    for (int i = 0; i < 4000 && reply->answers().empty(); ++i) {
      desktop_->run_pending();
      std::this_thread::sleep_for(5ms);
    }
    return reply->wait();
  }
  // Pumps the loop until `pred` holds over the events heard (at most `limit`).
  bool heard(const std::function<bool(const std::string&)>& pred,
             std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Pumped without the mutex, because the listener takes it for each event and holding it here
      // would block this thread on itself.
      desktop_->run_pending();
      {
        std::lock_guard lock(mutex_);
        // The list is never cleared, so an event that arrived before this call also counts, for
        // example during an earlier invoke().
        for (const std::string& e : events_) {
          if (pred(e)) return true;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The "room": a mono null sink whose monitor, remapped into an ordinary source,
  // is the default microphone, and a page channel registered for its frames.
  // `with_echo` also plays the default output into the room 100 ms later.
  void open_room(std::shared_ptr<MicFrameChannel>& channel, bool with_echo);

  // Declared first and therefore destroyed last, so the daemon outlives the runtime, states and
  // handler that may still use its connection.
  std::unique_ptr<support::PulseDaemon> daemon_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  platform::desktop::InvokeHandler handler_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state_ =
      std::make_shared<speaker::audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<speaker::audio_state::AudioState> audio_ =
      std::make_shared<speaker::audio_state::AudioState>();
};

// The interface's end of the PCM channel: acknowledges every batch and keeps
// the microphone frames.
class MicFrameChannel final : public platform::desktop::Channel {
 public:
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> state;
  std::uint64_t registration = 0;
  std::uint64_t id() const override { return 9; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    // A batch that cannot be read is dropped without an acknowledgement, yet the channel still
    // reports the send as accepted.
    Result<speaker::audio_ipc::DecodedBatch> batch =
        speaker::audio_ipc::read_batch(bytes, std::nullopt);
    if (!batch) return true;
    {
      // The lock covers only the storing. It is free again before the acknowledgement, so if that
      // leads to another batch on the same thread, the nested call can take it.
      std::lock_guard lock(mutex);
      for (speaker::audio_ipc::AudioPcmFrame& f : batch->frames) {
        // System audio shares this channel when its capture runs, as in the echo test, so other
        // sources are left out of the measurements.
        if (f.source == speaker::audio_ipc::source_mic) frames.push_back(std::move(f));
      }
    }
    (void)speaker::audio_ipc::ack_audio_pcm_batch(state, registration, batch->last_sequence);
    return true;
  }
  // The microphone frames since the last call, after the first `skip`: their
  // mean power, count and marks.
  struct Power {
    double mean_power = 0;
    std::size_t frames = 0;
    std::size_t echo_cancelled = 0;
    std::size_t aec3_path = 0;
  };
  // Empties the store, so a call whose result is ignored serves to discard everything recorded so
  // far. With fewer frames than skip, all results are zero.
  Power take(std::size_t skip) {
    std::vector<speaker::audio_ipc::AudioPcmFrame> taken;
    {
      std::lock_guard lock(mutex);
      // Swapping keeps the lock short: decoding and summing happen afterwards on a private list,
      // and delivery is not held up.
      taken.swap(frames);
    }
    Power power;
    double sum = 0;
    std::size_t samples = 0;
    for (std::size_t i = skip; i < taken.size(); ++i) {
      for (const std::int16_t v : speaker::audio_ipc::bytes_to_pcm(taken[i].payload)) {
        // Samples are scaled to the range -1 to 1 before squaring, so 16384 becomes 0.5 and adds
        // 0.25 to the sum.
        sum += (v / 32768.0) * (v / 32768.0);
        ++samples;
      }
      ++power.frames;
      if ((taken[i].flags & speaker::audio_ipc::flag_echo_cancelled) != 0) ++power.echo_cancelled;
      if (taken[i].capture_path == 4) ++power.aec3_path;
    }
    // Divides by samples and not by frames, so frames of different lengths weigh correctly; with
    // no samples the power is 0 instead of a division by zero.
    power.mean_power = samples == 0 ? 0 : sum / static_cast<double>(samples);
    return power;
  }
  // The speech marks of the microphone frames since the last call, in order.
  std::vector<bool> take_speech() {
    std::vector<speaker::audio_ipc::AudioPcmFrame> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(frames);
    }
    std::vector<bool> speech;
    // Only a definite speech mark counts as true; every other state of the flags is recorded as
    // not speech.
    for (const auto& f : taken) speech.push_back(speaker::audio_ipc::speech_state(f.flags) == true);
    return speech;
  }
  std::mutex mutex;
  std::vector<speaker::audio_ipc::AudioPcmFrame> frames;  // guarded by mutex
};

// Defined down here because it needs the complete channel class. A failed ASSERT leaves only this
// function, so callers have to check HasFatalFailure() before going on.
void MicRoutePulse::open_room(std::shared_ptr<MicFrameChannel>& channel, bool with_echo) {
  ASSERT_EQ(daemon_->run("pactl load-module module-null-sink sink_name=room rate=48000 "
                         "channels=1 >/dev/null"),
            0);
  ASSERT_EQ(daemon_->run("pactl load-module module-remap-source source_name=room_mic "
                         "master=room.monitor channels=1 >/dev/null"),
            0);
  if (with_echo) {
    // The loopback copies what the default output plays into the room sink, and its latency
    // creates the 100 ms echo path.
    ASSERT_EQ(daemon_->run("pactl load-module module-loopback source=brisvale_a.monitor "
                           "sink=room latency_msec=100 >/dev/null"),
              0);
  }
  // Has to happen before a capture starts, since these tests let the capture open whatever source
  // is the default at that time.
  ASSERT_EQ(daemon_->run("pactl set-default-source room_mic"), 0);
  channel = std::make_shared<MicFrameChannel>();
  channel->state = channel_state_;
  Result<std::uint64_t> registered =
      speaker::audio_ipc::register_audio_pcm_channel(channel_state_, audio_, desktop_, channel);
  ASSERT_TRUE(registered.has_value()) << registered.error();
  // Each acknowledgement names this registration, so it is kept as soon as the call has returned
  // it.
  channel->registration = *registered;
}

TEST_F(MicRoutePulse, the_raw_path_starts_delivers_recovers_from_a_default_change_and_stops) {
  // Both switches are set explicitly before the start, so the raw path is used whatever the
  // surrounding environment says.
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  // This test registers no page channel, so the frames arrive as mic-chunk events and can be
  // checked as text.
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"raw_cpal\"") != std::string::npos;
  })) << "frames before any channel registration go out as JSON events";

  // Loading the source does not disturb the capture; it is the change of default below that does.
  // It runs at 44100 Hz with two channels, so the reopened stream has to handle a format of its
  // own.
  ASSERT_EQ(daemon_->run("pactl load-module module-null-source source_name=brisvale_mic2 "
                         "rate=44100 channels=2 >/dev/null"),
            0);
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_mic2"), 0);
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-started {"source":"microphone"})";
  }));
  // Recovery is announced after the new source has delivered audio, not when it opens, so this
  // covers the reopened stream end to end.
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-recovered {"source":"microphone"})";
  })) << "the new default delivered half a second of audio";

  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
  EXPECT_TRUE(log.saw("[mic-capture] stop_requested"));
}

TEST_F(MicRoutePulse, the_echo_cancelling_path_marks_its_frames) {
  setenv("BRISVALE_AEC3", "1", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  // No system audio capture is started here, so the marks show which path a frame took and say
  // nothing about how much echo was removed.
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"aec3_software\",\"echo_cancelled\":true") !=
               std::string::npos;
  }));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, voice_processing_without_an_echo_cancelled_source_falls_back_to_raw) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "1", 1);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  // Checks the outcome and the label together: voice processing was asked for, but the frames must
  // be marked as raw and not as voice processed.
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"raw_cpal\"") != std::string::npos &&
           e.find("\"vpio\":false") != std::string::npos;
  }));
  bool fell_back = false;
  for (const std::string& m : log.messages()) {
    // The log line shows that the voice path was tried and failed first. The raw frames alone
    // would look the same if it had never been attempted.
    fell_back = fell_back || m.starts_with("[mic-capture] path_failed path=macos_vpio");
  }
  EXPECT_TRUE(fell_back);
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, voice_processing_records_the_servers_echo_cancelled_source) {
  // The user's own configuration would load it; the application never does.
  if (daemon_->run("pactl load-module module-echo-cancel source_master=brisvale_mic "
                   "sink_master=brisvale_a aec_method=webrtc >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "module-echo-cancel is not available";
  }
  // The module names its source after the master with .echo-cancel added. Making that the default
  // is what lets the voice path find it.
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_mic.echo-cancel"), 0);
  // The software canceller is off, so the voice processing path can come only from the server's
  // source.
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "1", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"vpio\":true,\"capture_path\":\"macos_vpio\"") != std::string::npos;
  }));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, a_source_that_never_delivers_restarts_three_times_then_gives_up) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  // Nothing ever writes to this pipe, so the source exists and its stream opens, but no samples
  // arrive.
  const std::string fifo = (daemon_->folder() / "silent.fifo").string();
  ASSERT_EQ(daemon_->run("pactl load-module module-pipe-source source_name=brisvale_silent file=" +
                         fifo + " rate=16000 channels=1 >/dev/null"),
            0);
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_silent"), 0);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null") << "the stream opens; no sample comes";
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool reported = false;
  // Each round takes what the log has gathered and keeps it in lines, so restart messages from
  // early rounds are still there to count. The loop ends at the final report or after 30 seconds.
  while (!reported && std::chrono::steady_clock::now() < deadline) {
    for (std::string& m : log.messages()) {
      reported = reported || m.starts_with("[mic-capture] failure_report");
      lines.push_back(std::move(m));
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(reported);
  std::vector<std::string> restarts, no_pcm;
  for (const std::string& m : lines) {
    if (m.starts_with("[mic-capture] startup_restart reason=raw_no_first_pcm"))
      restarts.push_back(m);
    if (m.starts_with("[mic-capture] raw_no_first_pcm")) no_pcm.push_back(m);
  }
  // Three restarts follow the first attempt, and each of the four attempts logs its missing audio,
  // so the second count is one higher.
  ASSERT_EQ(restarts.size(), 3u);
  EXPECT_NE(restarts[2].find("attempt=3 max_attempts=3"), std::string::npos) << restarts[2];
  EXPECT_EQ(no_pcm.size(), 4u);
  // Asked only after the capture gave up, so the stored failure with its cause is answered and not
  // the timeout text.
  EXPECT_EQ(invoke("wait_mic_first_audio"),
            "reject Microphone initialization failed before audio became ready "
            "[mic_cause=no_frames hr=none]");
}

TEST_F(MicRoutePulse, unloading_every_source_ends_the_episode_after_30_seconds) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  // Unloading by module name removes every instance. The null sinks have to go as well, since
  // their monitors are sources too and could otherwise become the new default.
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-source"), 0);
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-started {"source":"microphone"})";
  }));
  // The episode lasts 30 seconds before it is given up, so the usual 15 second limit would be too
  // short; 45 leaves room for the final event.
  EXPECT_TRUE(heard(
      [](const std::string& e) {
        return e.starts_with("audio-capture-integrity-error ") &&
               e.find("\"reason\":\"device_recovery_timeout\"") != std::string::npos;
      },
      45s));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, frames_are_tagged_speech_over_the_spoken_span) {
  const std::filesystem::path folder = daemon_->folder();
  const std::string sentence = (folder / "speech.wav").string();
  const std::string padded = (folder / "padded.wav").string();
  if (std::system(("espeak-ng -s 150 -w " + sentence +
                   " \"Good morning everyone. Let us look at the launch plan for Friday.\"")
                      .c_str()) != 0) {
    GTEST_SKIP() << "espeak-ng is not available";
  }
  // Two seconds of silence on each side of the sentence.
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 " + (folder / "quiet.wav").string() +
                         " trim 0 2 && sox " + (folder / "quiet.wav").string() + " " + sentence +
                         " " + (folder / "quiet.wav").string() + " " + padded)
                            .c_str()),
            0);
  double spoken_s = 0;
  {
    // soxi -D prints the length in seconds. Measuring the generated file keeps the bounds below
    // valid whatever voice or speed the installed synthesiser has.
    FILE* soxi = ::popen(("soxi -D " + sentence).c_str(), "r");
    ASSERT_NE(soxi, nullptr);
    ASSERT_EQ(std::fscanf(soxi, "%lf", &spoken_s), 1);
    ::pclose(soxi);
  }
  // The microphone hears what is played into the "room" sink.
  std::shared_ptr<MicFrameChannel> channel;
  open_room(channel, false);
  if (HasFatalFailure()) return;
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  (void)channel->take_speech();
  // Returns when the padded file has been played, so the capture spans both silences as well as
  // the sentence.
  EXPECT_EQ(daemon_->run("paplay --device=room " + padded), 0);
  // Stopped before the marks are read, so no frames are still being added while they are counted.
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
  const std::vector<bool> speech = channel->take_speech();

  // 32 ms frames: the silence before the sentence is not speech, the sentence is,
  // and the marks end within the detector's hold after it.
  const std::size_t per_second = 31;
  // Four seconds of padding plus the sentence, less 20 frames for a slow start or end. A 4 second
  // sentence needs more than 8 * 31 - 20 = 228 frames.
  ASSERT_GT(speech.size(), static_cast<std::size_t>((4 + spoken_s) * per_second) - 20);
  const auto first = std::find(speech.begin(), speech.end(), true);
  ASSERT_NE(first, speech.end()) << "no frame was tagged speech";
  const auto last = std::find(speech.rbegin(), speech.rend(), true);
  const std::size_t from = static_cast<std::size_t>(first - speech.begin());
  // The reverse search counts unmarked frames at the end, so to is one past the last marked frame.
  // With 10 frames and the last mark at index 6, three follow it and to is 7.
  const std::size_t to = speech.size() - static_cast<std::size_t>(last - speech.rbegin());
  // The sentence begins about two seconds in, near frame 62. The first mark may fall between
  // frames 46 and 80, which allows for start-up delay without accepting marks in the silence.
  EXPECT_GE(from, static_cast<std::size_t>(1.5 * per_second)) << "tagged during the silence";
  EXPECT_LE(from, static_cast<std::size_t>(2.6 * per_second)) << "late to the first word";
  const double span_s = static_cast<double>(to - from) / per_second;
  EXPECT_GE(span_s, spoken_s - 0.6);
  // The upper slack is twice the lower one, because the detector holds its mark for a while after
  // the last word.
  EXPECT_LE(span_s, spoken_s + 1.2);
  const auto tagged =
      static_cast<double>(std::count(speech.begin() + static_cast<std::ptrdiff_t>(from),
                                     speech.begin() + static_cast<std::ptrdiff_t>(to), true));
  // Pauses between words may go unmarked, so 60 percent is enough. It still rules out a long span
  // made of two stray marks.
  EXPECT_GE(tagged / static_cast<double>(to - from), 0.6) << "the words inside the span";
  std::printf("spoken %.2f s, tagged span %.2f s from %.2f s, %.0f%% speech inside\n", spoken_s,
              span_s, static_cast<double>(from) / per_second,
              100.0 * tagged / static_cast<double>(to - from));
}

TEST_F(MicRoutePulse, the_echo_canceller_removes_system_audio_that_reaches_the_microphone) {
  const std::filesystem::path far = daemon_->folder() / "far.wav";
  if (std::system(("espeak-ng -s 150 -w " + far.string() +
                   " \"The quarterly numbers look strong. Revenue grew in every region, and the "
                   "team shipped the new dashboard ahead of schedule. Next we will review the "
                   "hiring plan and the budget for the second half of the year.\"")
                      .c_str()) != 0) {
    GTEST_SKIP() << "espeak-ng is not available";
  }
  // The room: what the default output plays reaches the microphone 100 ms later.
  std::shared_ptr<MicFrameChannel> channel;
  open_room(channel, true);
  if (HasFatalFailure()) return;
  setenv("BRISVALE_VPIO", "0", 1);
  // The canceller needs to know what the speakers play, so this capture starts before either run
  // and stays on through both.
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null") << "the canceller's reference";

  // Measures one complete capture with the canceller off or on. The variable is set before the
  // start, so each run gets a fresh capture with its own path, and both play the same file. Of the
  // frames gathered, 94 are skipped, and 94 * 32 ms is about 3 seconds.
  auto run_once = [&](const char* aec3) {
    setenv("BRISVALE_AEC3", aec3, 1);
    EXPECT_EQ(invoke("start_mic_capture"), "json null");
    EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
    (void)channel->take(0);
    EXPECT_EQ(daemon_->run("paplay " + far.string()), 0);
    // The canceller adapts to the room during the first seconds: 3 s of frames
    // are left out.
    MicFrameChannel::Power power = channel->take(94);
    EXPECT_EQ(invoke("stop_mic_capture"), "json null");
    return power;
  };
  // Without cancelling, this gives the level of the echo itself, the baseline the second run is
  // compared with.
  const MicFrameChannel::Power raw = run_once("0");
  const MicFrameChannel::Power cancelled = run_once("1");
  // More than 200 frames of 32 ms means over 6.4 seconds of audio left after the skipped part,
  // enough for a steady mean.
  ASSERT_GT(raw.frames, 200u) << "13 s of speech";
  ASSERT_GT(cancelled.frames, 200u);
  // If no echo reached the microphone, both runs would be near silence and their ratio would mean
  // nothing.
  ASSERT_GT(raw.mean_power, 1e-5) << "the echo reaches the microphone";
  // Every counted frame has to carry the mark and the path; a capture that fell back to raw
  // partway would lower either count.
  EXPECT_EQ(cancelled.echo_cancelled, cancelled.frames);
  EXPECT_EQ(cancelled.aec3_path, cancelled.frames);
  // A mean power of 1e-3 reduced to 1e-6 gives 30 dB. The floor of 1e-12 avoids dividing by zero
  // when the cancelled signal is digital silence.
  const double erle_db = 10.0 * std::log10(raw.mean_power / std::max(cancelled.mean_power, 1e-12));
  // Stores the figure in the test report, so a slow decline can be seen even while the check below
  // still passes.
  RecordProperty("erle_db", std::to_string(erle_db));
  std::printf("live echo return loss enhancement: %.1f dB\n", erle_db);
  // Measured 12 to 35 dB (mostly about 30 dB) on a busy machine. The
  // loopback's latency adjustments step and stretch the echo's lag; the
  // canceller's reference follows them.
  EXPECT_GE(erle_db, 10.0);
}

}  // namespace
