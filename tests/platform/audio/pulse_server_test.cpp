/*
 * Runs the sound server client against a PulseAudio daemon that the fixture starts for each test,
 * and checks device queries, recording, reconnecting and the device snapshot. Tests change the
 * daemon from outside with pactl and paplay, then look for the effect through the client. Record
 * handlers are called while the test thread is blocked in a wait, so they store what arrives under
 * a mutex and signal a condition variable, and the waits have time limits. The two tests at the
 * end use no daemon: they point PULSE_SERVER at a socket path of their own and unset it before
 * they assert.
 */
#include "platform/audio/pulse_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/pulse_daemon.h"

namespace platform::audio {
namespace {

using namespace std::chrono_literals;

// Collects what a record stream delivers and lets the test wait for it.
class Collector final : public RecordHandler {
 public:
  // Samples are appended and never removed, so a wait that begins after the sound has come still
  // finds it.
  void on_block(const RecordBlock& block) noexcept override {
    std::lock_guard lock(mutex_);
    const auto floats = block.floats();
    samples_.insert(samples_.end(), floats.begin(), floats.end());
    cv_.notify_all();
  }
  // The view owns no text, so the reason is copied before the call returns.
  void on_ended(std::string_view reason) noexcept override {
    std::lock_guard lock(mutex_);
    ended_ = std::string(reason);
    cv_.notify_all();
  }
  // Waits until a sample above `level` has arrived.
  bool wait_for_sound(float level, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // Each wake scans all samples collected so far. Magnitudes are compared, so the negative half
    // of a wave counts too. The result is false when the limit passes first.
    return cv_.wait_for(lock, limit, [&] {
      return std::any_of(samples_.begin(), samples_.end(),
                         [&](float s) { return std::abs(s) > level; });
    });
  }
  // An empty result means that the limit passed while the stream was still running; the outcome of
  // the wait itself is not needed, since ended_ tells the two cases apart.
  std::optional<std::string> wait_for_end(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return ended_.has_value(); });
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<float> samples_;
  std::optional<std::string> ended_;
};

class PulseServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    // Skipping returns from SetUp and leaves the test body out. TearDown still runs, and there
    // both pointers are null, which reset() accepts.
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    // Made after the daemon is up, so that there is something to connect to whenever the client
    // first tries.
    server_ = make_pulse_server();
  }
  void TearDown() override {
    // The client goes first, so that it does not live to see its daemon disappear at the end of a
    // test.
    server_.reset();
    daemon_.reset();
  }
  std::unique_ptr<support::PulseDaemon> daemon_;
  std::shared_ptr<AudioServer> server_;
};

TEST_F(PulseServerTest, ServerInfoNamesTheDefaults) {
  auto info = server_->server_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->default_sink, "brisvale_a");
  EXPECT_EQ(info->default_source, "brisvale_mic");
}

TEST_F(PulseServerTest, SinksCarryRateChannelsAndMonitor) {
  auto sinks = server_->list_sinks();
  ASSERT_TRUE(sinks) << sinks.error();
  ASSERT_EQ(sinks->size(), 2u);
  // The two sinks differ in rate, 44100 against 48000, so a lookup that returned the wrong one
  // would show in the numbers as well as in the name.
  auto b = server_->sink_by_name("brisvale_b");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->rate, 44100u);
  EXPECT_EQ(b->channels, 2);
  EXPECT_EQ(b->monitor_source, "brisvale_b.monitor");
  auto def = default_sink(*server_);
  ASSERT_TRUE(def) << def.error();
  EXPECT_EQ(def->name, "brisvale_a");
  EXPECT_EQ(def->rate, 48000u);
}

TEST_F(PulseServerTest, SourcesTellMonitorsFromInputs) {
  auto sources = server_->list_sources();
  ASSERT_TRUE(sources) << sources.error();
  // Each of the two sinks brings a monitor source, and the microphone makes the third.
  EXPECT_EQ(sources->size(), 3u);
  auto monitor = server_->source_by_name("brisvale_a.monitor");
  ASSERT_TRUE(monitor) << monitor.error();
  EXPECT_EQ(monitor->monitor_of_sink, "brisvale_a");
  auto mic = default_source(*server_);
  ASSERT_TRUE(mic) << mic.error();
  EXPECT_EQ(mic->name, "brisvale_mic");
  // An input that monitors nothing has no value here, rather than an empty name.
  EXPECT_FALSE(mic->monitor_of_sink.has_value());
  EXPECT_EQ(mic->channels, 1);
}

TEST_F(PulseServerTest, UnknownDevicesAreNamedInTheError) {
  EXPECT_EQ(server_->sink_by_name("nowhere").error(), "No such output device: nowhere");
  EXPECT_EQ(server_->source_by_name("nowhere").error(), "No such input device: nowhere");
}

TEST_F(PulseServerTest, NoDefaultSinkOnceEverySinkIsGone) {
  // Unloading by module name takes every instance of it, so both sinks go with one command.
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(default_sink(*server_).error(), "no default output device");
}

TEST_F(PulseServerTest, MonitorRecordsWhatTheSinkPlays) {
  auto collector = std::make_shared<Collector>();
  RecordOptions options;
  options.source = "brisvale_a.monitor";
  options.rate = 48000;
  options.channels = 2;
  // The stream is opened before anything is played: a monitor carries only what its sink renders
  // while the stream is attached, and the tone lasts just 0.3 s.
  auto stream = server_->record(options, collector);
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ((*stream)->rate(), 48000u);
  const auto wav = daemon_->folder() / "tone.wav";
  // The sine peaks at about 0.5 of full scale. The threshold of 0.25 used below is half of that,
  // far above silence yet tolerant of some loss in level on the way.
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 " + wav.string() +
                         " synth 0.3 sine 440 vol 0.5 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(daemon_->run("paplay " + wav.string()), 0);
  EXPECT_TRUE(collector->wait_for_sound(0.25f, 10s));
}

TEST_F(PulseServerTest, OwnRecordStreamIsListedWithItsProcess) {
  auto collector = std::make_shared<Collector>();
  RecordOptions options{.source = "brisvale_mic", .rate = 16000, .channels = 1};
  auto stream = server_->record(options, collector);
  ASSERT_TRUE(stream) << stream.error();
  auto outputs = server_->list_source_outputs();
  ASSERT_TRUE(outputs) << outputs.error();
  // The stream is found by process id, since the list covers the clients of the whole server and
  // not just this one.
  const auto mine = std::find_if(outputs->begin(), outputs->end(),
                                 [](const ClientStream& s) { return s.pid == getpid(); });
  ASSERT_NE(mine, outputs->end());
  EXPECT_EQ(mine->app_name, "Brisvale");
  EXPECT_EQ(mine->process_binary, "test_platform_audio");
  EXPECT_FALSE(mine->corked);
  // Recording creates a source output and no sink input, so the playback list has to stay empty.
  auto inputs = server_->list_sink_inputs();
  ASSERT_TRUE(inputs) << inputs.error();
  EXPECT_TRUE(inputs->empty());
}

TEST_F(PulseServerTest, StreamStaysOnItsSourceAndEndsWhenItGoes) {
  auto collector = std::make_shared<Collector>();
  RecordOptions options{.source = "brisvale_b.monitor", .rate = 44100, .channels = 2};
  auto stream = server_->record(options, collector);
  ASSERT_TRUE(stream) << stream.error();
  // The index is what pactl needs to address the stream. Taking the first entry is enough because
  // this test opens the only record stream on its daemon.
  const std::string index = daemon_->output(
      "pactl list short source-outputs | grep -v '^$' | cut -f1 | head -1 | tr -d '\\n'");
  ASSERT_FALSE(index.empty());
  // The move has to be refused. If it went through, the stream would carry on from the other
  // sink's monitor and would not end when its own source goes.
  EXPECT_NE(daemon_->run("pactl move-source-output " + index + " brisvale_a.monitor 2>/dev/null"),
            0);
  // Only the module of brisvale_b is unloaded. Its monitor disappears with it, which ends the
  // stream; on a timeout the optional is empty and the comparison below fails.
  ASSERT_EQ(daemon_->run("pactl unload-module " + daemon_->sink_module("brisvale_b")), 0);
  EXPECT_EQ(collector->wait_for_end(10s), "Entity killed");
}

TEST_F(PulseServerTest, RecordingFromAMissingSourceFails) {
  RecordOptions options{.source = "nowhere", .rate = 48000, .channels = 2};
  // The failure comes back from record() itself, with the source's name in it, so the caller need
  // not wait for on_ended to learn of it.
  auto stream = server_->record(options, std::make_shared<Collector>());
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "Recording from nowhere failed: No such entity");
}

TEST_F(PulseServerTest, InvalidFormatIsRefusedBeforeTheServer) {
  RecordOptions options{.source = "brisvale_mic", .rate = 0, .channels = 1};
  EXPECT_EQ(server_->record(options, std::make_shared<Collector>()).error(),
            "Invalid record format: 0 Hz, 1 channels");
}

TEST_F(PulseServerTest, ReconnectsAfterTheServerRestarts) {
  // This query makes sure that a connection exists, so that the failure further down is a lost
  // connection and not one that was never made.
  ASSERT_TRUE(server_->server_info());
  // The address is copied out first because the next line destroys the object that holds it.
  const std::string server = daemon_->server();
  daemon_.reset();
  // The daemon's socket is gone; keep pointing at it so that a session-wide
  // daemon (the test script's) is not reached instead.
  setenv("PULSE_SERVER", server.c_str(), 1);
  auto lost = server_->server_info();
  ASSERT_FALSE(lost);
  auto again = support::PulseDaemon::start();
  ASSERT_TRUE(again) << again.error();
  daemon_ = std::move(*again);
  // The same client object is asked again: it has to drop the broken connection and open a new one
  // without being rebuilt.
  auto info = server_->server_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->default_sink, "brisvale_a");
}

// Counts the frames of every block with the time it came, and what was skipped.
class Timing final : public RecordHandler {
 public:
  void on_block(const RecordBlock& block) noexcept override {
    std::lock_guard lock(mutex);
    // The time is taken under the lock, so the entries stand in the order of their times.
    arrivals.emplace_back(std::chrono::steady_clock::now(), block.frames);
    cv.notify_all();
  }
  void on_ended(std::string_view) noexcept override {}
  void on_backlog_skipped(std::size_t frames) noexcept override {
    // This callback does not take the mutex; the two counters are atomic so that the test can read
    // them while blocks are still coming.
    skipped += frames;
    ++reports;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> arrivals;
  std::atomic<std::size_t> skipped{0};
  std::atomic<std::size_t> reports{0};
};

TEST_F(PulseServerTest, AStreamGetsNoBacklogFromBeforeItStarted) {
  // An idle null source renders in two-second blocks: a stream that joins in the
  // middle of one would get the whole block at its next render, most of it from
  // before it began. Streams opened one after another meet the block at
  // different points; none may get more than the time since its start holds.
  std::size_t skipped_total = 0;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    auto timing = std::make_shared<Timing>();
    // Taken before record(), so the time spent on opening counts as elapsed and the limit below
    // errs on the generous side.
    const auto started = std::chrono::steady_clock::now();
    auto stream = server_->record({.source = "brisvale_mic", .rate = 48000, .channels = 1}, timing);
    ASSERT_TRUE(stream) << stream.error();
    std::unique_lock lock(timing->mutex);
    ASSERT_TRUE(timing->cv.wait_for(lock, 10s, [&] { return timing->arrivals.size() >= 3; }));
    // The old block comes in fragment-sized pieces, one after another: what is
    // left out of them must not leave slivers behind, or the consumer would get
    // hundreds of one-frame blocks at once.
    ASSERT_TRUE(timing->cv.wait_for(lock, 10s, [&] {
      std::size_t total = 0;
      for (const auto& arrival : timing->arrivals) total += arrival.second;
      // That is 14400 frames, or 0.3 s of sound, enough for a wrongly delivered old block to show
      // up in the totals.
      return total >= 48000 * 3 / 10;
    }));
    std::size_t total = 0;
    for (const auto& [at, frames] : timing->arrivals) {
      total += frames;
      const double since = std::chrono::duration<double>(at - started).count();
      // The running total may not exceed what real time allows, plus three 10 ms pieces of 480
      // frames. A block that arrives 0.1 s after the start may bring the total to 4800 + 1440 =
      // 6240 frames at most.
      EXPECT_LE(static_cast<double>(total), since * 48000 + 3 * 480) << "after " << since << " s";
    }
    // In pieces of 480 frames, 14400 frames make 30 blocks. A limit of 100 leaves room for uneven
    // delivery, but not for hundreds of slivers.
    EXPECT_LE(timing->arrivals.size(), 100u) << "blocks for " << total << " frames";
    skipped_total += timing->skipped.load();
    EXPECT_LE(timing->reports.load(), 2u) << "a burst is told about once, not fragment by fragment";
    // The mutex is released before the stream is destroyed, so that a callback waiting for it can
    // finish and cannot hold up the teardown.
    lock.unlock();
    stream->reset();
    // The pause grows from 0 to 1000 ms in steps of 200, which shifts the point at which the next
    // stream meets the two-second block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * trial));
  }
  // The amount skipped depends on where each stream happened to join, so it is recorded and not
  // checked.
  RecordProperty("skipped_frames", static_cast<int>(skipped_total));
}

TEST_F(PulseServerTest, PiecesShorterThanTheFragmentAreJoined) {
  // The null source sends 10 ms pieces whatever is asked: a stream that asked
  // for 40 ms blocks gets nothing shorter, so its consumer wakes a quarter as
  // often.
  auto timing = std::make_shared<Timing>();
  auto stream = server_->record(
      {.source = "brisvale_mic", .rate = 48000, .channels = 1, .fragment_ms = 40}, timing);
  ASSERT_TRUE(stream) << stream.error();
  std::unique_lock lock(timing->mutex);
  ASSERT_TRUE(timing->cv.wait_for(lock, 10s, [&] { return timing->arrivals.size() >= 10; }));
  // 40 ms at 48000 Hz are 1920 frames, so four pieces of 480 have to be joined before a block is
  // delivered.
  for (const auto& arrival : timing->arrivals) EXPECT_GE(arrival.second, 48000u * 40 / 1000);
}

TEST_F(PulseServerTest, TheDeviceSnapshotFollowsTheServersEvents) {
  // Declared ahead of the watch, whose callback holds a reference to it, so that it is destroyed
  // after the watch.
  struct Seen {
    std::mutex mutex;
    std::vector<std::pair<bool, std::uint64_t>> snapshots;  // (known, version)
  } seen;
  auto watch = server_->watch([&](const DeviceSnapshot& d) {
    std::lock_guard lock(seen.mutex);
    seen.snapshots.emplace_back(d.known, d.version);
  });
  ASSERT_TRUE(support::wait_for_devices(*server_, [](const DeviceSnapshot& d) {
    return d.known && d.info.default_sink == "brisvale_a" && d.source("brisvale_mic") != nullptr;
  }));
  ASSERT_EQ(daemon_->run("pactl set-default-sink brisvale_b"), 0);
  EXPECT_TRUE(support::wait_for_devices(
      *server_, [](const DeviceSnapshot& d) { return d.info.default_sink == "brisvale_b"; }));
  // The sink removed here is the current default. Both it and its monitor have to leave the
  // snapshot.
  ASSERT_EQ(daemon_->run("pactl unload-module " + daemon_->sink_module("brisvale_b")), 0);
  EXPECT_TRUE(support::wait_for_devices(*server_, [](const DeviceSnapshot& d) {
    return d.known && d.sink("brisvale_b") == nullptr && d.source("brisvale_b.monitor") == nullptr;
  }));

  // A restarted server: unknown while it is away, then read again by itself.
  ASSERT_TRUE(daemon_->restart().has_value());
  EXPECT_TRUE(support::wait_for_devices(*server_, [](const DeviceSnapshot& d) {
    return d.known && d.sink("brisvale_b") != nullptr;
  }));
  // The watch is ended before the list is examined, so that the checks see a finished sequence.
  watch.reset();
  std::lock_guard lock(seen.mutex);
  // The search starts at the second entry because the first may be unknown merely for want of a
  // connection yet; what is looked for is the gap that the restart caused.
  const auto unknown_at = std::find_if(seen.snapshots.begin() + 1, seen.snapshots.end(),
                                       [](const auto& s) { return !s.first; });
  ASSERT_NE(unknown_at, seen.snapshots.end());
  EXPECT_TRUE(std::any_of(unknown_at, seen.snapshots.end(), [](const auto& s) { return s.first; }));
  // Versions may repeat but not go back: 3, 4, 4, 5 passes, while 3, 5, 4 does not.
  EXPECT_TRUE(std::is_sorted(seen.snapshots.begin(), seen.snapshots.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
}

TEST_F(PulseServerTest, TheSnapshotIsThereAtOnceAndUnknownWhileNoServerAnswers) {
  daemon_->stop();
  // A client of its own, since the fixture's was made while the daemon was still running.
  auto server = make_pulse_server();
  // Nothing answers: the snapshot is there at once, and unknown.
  EXPECT_FALSE(server->devices()->known);
  ASSERT_TRUE(daemon_->restart().has_value());
  EXPECT_TRUE(support::wait_for_devices(*server, [](const DeviceSnapshot& d) { return d.known; }));
}

// Without a daemon: a refused connection and one that never answers.
TEST(PulseServerUnreachable, RefusedConnectionIsAnError) {
  // The test does not create this folder, so no socket is there to connect to.
  const auto folder = std::filesystem::temp_directory_path() / "brisvale-no-pulse";
  setenv("PULSE_SERVER", ("unix:" + (folder / "native").string()).c_str(), 1);
  auto server = make_pulse_server();
  auto info = server->server_info();
  // Unset before the assertions: a failed ASSERT returns at once and would leave the variable set
  // for the tests that follow.
  unsetenv("PULSE_SERVER");
  ASSERT_FALSE(info);
  // Just the prefix is compared, as the rest is the reason given for the failed connection.
  EXPECT_TRUE(info.error().starts_with("Connection to the sound server failed: ")) << info.error();
}

TEST(PulseServerUnreachable, SilentServerIsCutAtTheRoundTripLimit) {
  std::string folder_name =
      (std::filesystem::temp_directory_path() / "brisvale-mute-pulse.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // the final name is read from there.
  ASSERT_NE(mkdtemp(folder_name.data()), nullptr);
  const std::filesystem::path socket_path = std::filesystem::path(folder_name) / "native";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // accepts into the backlog, never answers
  // The kernel completes a connection to a listening Unix socket without accept(), so connecting
  // succeeds and it is the wait for a reply that runs into the limit.
  setenv("PULSE_SERVER", ("unix:" + socket_path.string()).c_str(), 1);
  auto server = make_pulse_server({.round_trip_limit = 200ms});
  auto info = server->server_info();
  unsetenv("PULSE_SERVER");
  close(listener);
  std::filesystem::remove_all(folder_name);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "The sound server did not answer within 200 ms");
}

}  // namespace
}  // namespace platform::audio
