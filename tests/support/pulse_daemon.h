// A private PulseAudio daemon for one test program: its own runtime folder and
// socket, two null sinks ("brisvale_a" at 48000 Hz, the default, and
// "brisvale_b" at 44100 Hz, both stereo), one null source ("brisvale_mic", mono
// 48000 Hz), no suspend on idle and no idle exit. start() points this process
// (PULSE_SERVER) and the peers it runs (pactl, paplay) at it; the destructor
// stops it. Tests that change the server (default sink, unloading sinks) use
// their own daemon so they never disturb another test.
//
//   auto daemon = support::PulseDaemon::start();
//   if (!daemon) GTEST_SKIP() << daemon.error();
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/audio/audio_server.h"

namespace support {

class PulseDaemon {
 public:
  // A running daemon, or why there is none (no pulseaudio program, no start).
  static Result<std::unique_ptr<PulseDaemon>> start();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // "unix:<folder>/pulse/native"
  const std::string& server() const { return server_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Stops the daemon and waits (bounded) for it to end.
  void stop();
  // Stops the daemon (when it runs), then starts it again.
  Status restart();
  // Runs a shell command line against this daemon; its exit status.
  int run(const std::string& command) const;
  // The standard output of a shell command line against this daemon.
  std::string output(const std::string& command) const;
  // The index of the module that made the null sink `sink` (empty when none).
  std::string sink_module(const std::string& sink) const;

 private:
  PulseDaemon() = default;
  Status launch();
  std::filesystem::path folder_;
  std::string server_;
  long pid_ = 0;
};

// Waits until `server`'s device snapshot satisfies `ready`, at most `limit`
// (its events move it along); whether it does.
bool wait_for_devices(platform::audio::AudioServer& server,
                      const std::function<bool(const platform::audio::DeviceSnapshot&)>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace support
