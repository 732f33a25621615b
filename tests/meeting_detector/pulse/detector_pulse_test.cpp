// The detector on the real Linux probes against a private PulseAudio daemon
// with a null sink: a program named like a meeting client ("zoom", a copy of
// pacat) playing into the default sink raises a meeting, and once it is stopped
// the meeting ends after the hysteresis. The poll pauses move a manual clock, so
// the 30 s pass at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "meeting_detector/linux_probe.h"
#include "meeting_detector/runner.h"
#include "support/files.h"
#include "support/pulse_daemon.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using meeting_detector::MeetingApp;
namespace probe = meeting_detector::linux_probe;
namespace runner = meeting_detector::runner;

// A copy of `program` named `name`, started with `args`; stopped and reaped by
// the destructor or stop().
class NamedChild {
 public:
  NamedChild(const std::filesystem::path& folder, const std::filesystem::path& program,
             const std::string& name, std::vector<std::string> args) {
    const std::filesystem::path copy = folder / name;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> argv{copy.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (::posix_spawn(&pid_, copy.c_str(), nullptr, nullptr, raw.data(), environ) != 0) pid_ = 0;
  }
  ~NamedChild() { stop(); }
  NamedChild(const NamedChild&) = delete;
  NamedChild& operator=(const NamedChild&) = delete;

  bool started() const { return pid_ > 0; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

boost::asio::awaitable<void> advance(core::clock::ManualClock* clock, std::chrono::milliseconds d) {
  clock->advance(d);
  co_return;
}

boost::asio::awaitable<Result<bool>> someone_signed_in() { co_return true; }

class DetectorPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started.has_value()) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
  }

  std::unique_ptr<support::PulseDaemon> daemon_;
  test_support::TempDir bin_{"detector-pulse"};
};

TEST_F(DetectorPulseTest, a_meeting_client_playing_raises_a_meeting_and_its_end_follows_the_delay) {
  core::clock::ManualClock clock;
  std::mutex mutex;
  std::vector<std::pair<std::string, core::clock::MonoTime>> events;
  std::optional<core::clock::MonoTime> stopped_at;
  std::optional<NamedChild> client;
  const auto real_deadline = std::chrono::steady_clock::now() + 60s;

  runner::Hooks hooks;
  hooks.clock = &clock;
  hooks.sleep = [&clock](std::chrono::milliseconds d) { return advance(&clock, d); };
  hooks.signed_in = someone_signed_in;
  hooks.emit = [&](std::string_view event, std::string payload) -> Status {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event) + " " + payload, clock.monotonic_now());
    return {};
  };
  int polls = 0;
  hooks.keep_running = [&] {
    std::lock_guard lock(mutex);
    ++polls;
    if (polls == 3) {
      // Three quiet polls first: nothing plays yet.
      EXPECT_TRUE(events.empty());
      client.emplace(bin_.path(), "/usr/bin/pacat", "zoom",
                     std::vector<std::string>{"--playback", "--raw", "--format=s16le",
                                              "--rate=48000", "--channels=2", "/dev/zero"});
      EXPECT_TRUE(client->started());
    }
    if (events.size() == 1 && !stopped_at.has_value()) {
      client->stop();
      stopped_at = clock.monotonic_now();
    }
    return events.size() < 2 && std::chrono::steady_clock::now() < real_deadline;
  };
  const probe::Sources sources = probe::system_sources();
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  ASSERT_TRUE(
      runtime.spawn(runner::run(hooks, {"linux", [&sources] { return probe::detect(sources); }}))
          .wait()
          .has_value());
  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, R"(meeting-detected {"app":"Zoom"})");
  EXPECT_EQ(events[1].first, "meeting-ended null");
  ASSERT_TRUE(stopped_at.has_value());
  EXPECT_GE(events[1].second - *stopped_at, 30s);
}

TEST_F(DetectorPulseTest, a_silent_meeting_client_is_only_seen_by_the_legacy_probe) {
  NamedChild silent(bin_.path(), "/bin/sleep", "zoom", {"60"});
  ASSERT_TRUE(silent.started());
  const probe::Sources sources = probe::system_sources();
  EXPECT_EQ(probe::detect(sources), std::nullopt);
  EXPECT_EQ(probe::detect_simple(sources), MeetingApp::Zoom);
}

}  // namespace
