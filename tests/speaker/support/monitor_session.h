// What a system-audio capture session runs on in a test: a scripted sound server
// with one sink (its monitor is what the session records), the verified stream
// of that monitor counting into a recovery record, the application handle with a
// PCM channel state that was never registered (frames go out as JSON events,
// which the test's fake desktop hears), and a thread to run the session on.
#pragma once
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/desktop/state_registry.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/capture_exit.h"
#include "speaker/runtime/system_capture/verified_stream.h"
#include "speaker/system_input/speaker_input.h"
#include "support/fake_audio.h"

namespace speaker_test {

struct MonitorSession {
  MonitorSession(std::shared_ptr<platform::desktop::Desktop> desktop,
                 const core::clock::Clock& clock, std::uint32_t rate) {
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
    app = speaker::capture_common::App{std::move(desktop), states};
    server->add_sink("speakers", rate, 1);
    server->set_default_sink("speakers");
    auto input = speaker::system_input::SpeakerInput::create(server, std::nullopt);
    if (!input) return;
    auto opened = std::move(*input).stream();
    if (!opened) return;
    recovery = std::make_shared<speaker::runtime::system_capture::SpeakerRecovery>(app, clock);
    recovery->stream_opened(rate);
    stream = std::make_unique<speaker::runtime::system_capture::VerifiedStream>(std::move(*opened),
                                                                                recovery);
  }
  // Runs a session's coroutine on a thread of its own ...
  void run(boost::asio::awaitable<speaker::capture_common::CaptureExit> session) {
    result = boost::asio::co_spawn(io, std::move(session), boost::asio::use_future);
    runner = std::thread([this] { io.run(); });
  }
  // ... and waits for what it returns.
  speaker::capture_common::CaptureExit finish() {
    const speaker::capture_common::CaptureExit exit = result.get();
    runner.join();
    return exit;
  }
  ~MonitorSession() {
    if (runner.joinable()) runner.join();
  }

  // Plays `samples` of `value` into the sink, in blocks of 160.
  void push(std::size_t samples, float value) {
    const std::vector<float> block(160, value);
    for (std::size_t done = 0; done < samples; done += 160)
      server->push("speakers.monitor", block, 1);
  }

  speaker::capture_common::App app;
  std::shared_ptr<platform::audio::fake::FakeAudioServer> server =
      std::make_shared<platform::audio::fake::FakeAudioServer>();
  std::shared_ptr<speaker::runtime::system_capture::SpeakerRecovery> recovery;
  std::unique_ptr<speaker::runtime::system_capture::VerifiedStream> stream;  // null: no stream
  boost::asio::io_context io;
  std::future<speaker::capture_common::CaptureExit> result;
  std::thread runner;
};

}  // namespace speaker_test
