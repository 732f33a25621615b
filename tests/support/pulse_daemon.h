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
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"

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
  // Runs a shell command line against this daemon; its exit status.
  int run(const std::string& command) const;
  // The standard output of a shell command line against this daemon.
  std::string output(const std::string& command) const;

 private:
  PulseDaemon() = default;
  std::filesystem::path folder_;
  std::string server_;
  long pid_ = 0;
};

}  // namespace support
