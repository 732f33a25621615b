/*
 * Checks the device commands: the fixed device list, the sample rate of the default sink, and
 * whether system audio can be reached. The last two are asked of a FakeAudioServer directly, which
 * answers from a snapshot that its events keep current, so the tests also count queries to prove
 * that no round trip takes place. Commands that are coroutines go through run_task, which drives
 * them to the end on the calling thread.
 */
#include "speaker/commands/command/device.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/fake_audio.h"

namespace speaker::commands::command::device {
namespace {

using platform::audio::fake::FakeAudioServer;

// Gives every call its own io_context. run returns once the coroutine has finished and no work is
// left, so the future is ready by then, and get passes on the result or rethrows an exception.
template <class T>
T run_task(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(context, std::move(task), boost::asio::use_future);
  context.run();
  return future.get();
}

TEST(DeviceCommands, TheListIsTheTwoFixedEntries) {
  const auto devices = run_task(list_audio_devices());
  ASSERT_EQ(devices.size(), 2u);
  // Both entries share the id "default", so kind is what tells them apart.
  EXPECT_EQ(devices[0], (AudioDeviceInfo{"default", "System Default Microphone", "input", true}));
  EXPECT_EQ(devices[1], (AudioDeviceInfo{"default", "System Default Output", "output", true}));
  EXPECT_EQ(core::json::write(devices),
            R"([{"id":"default","name":"System Default Microphone","kind":"input",)"
            R"("is_default":true},{"id":"default","name":"System Default Output",)"
            R"("kind":"output","is_default":true}])");
}

TEST(DeviceCommands, SampleRateIsTheDefaultSinksAndAccessNeedsItsMonitor) {
  struct Case {
    const char* name;
    // Applied on top of the common setup of two sinks with "speakers" as default, so a row states
    // only its difference.
    std::function<void(FakeAudioServer&)> script;
    Result<std::uint32_t> rate;
    bool reachable;
  };
  const Case cases[] = {
      {"48 kHz default", [](FakeAudioServer&) {}, 48000u, true},
      {"44.1 kHz default", [](FakeAudioServer& s) { s.set_default_sink("hdmi"); }, 44100u, true},
      {"no default sink", [](FakeAudioServer& s) { s.set_default_sink(""); },
       error("Failed to access system audio: no default output device"), false},
      {"server unreachable", [](FakeAudioServer& s) { s.fail_queries("Connection refused"); },
       error("Failed to access system audio: the sound server does not answer"), false},
      {"default names a vanished sink", [](FakeAudioServer& s) { s.set_default_sink("gone"); },
       error("Failed to get audio sample rate: No such output device: gone"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioServer server;
    server.add_sink("speakers", 48000);
    server.add_sink("hdmi", 44100);
    server.set_default_sink("speakers");
    c.script(server);
    // Read after the script has run, so that only queries made by the two functions under test
    // would show as a difference.
    const std::size_t asked = server.query_calls();
    EXPECT_EQ(sample_rate_of(server), c.rate);
    EXPECT_EQ(system_audio_reachable(server), c.reachable);
    // Answered from the snapshot the server's events keep: no round trip.
    EXPECT_EQ(server.query_calls(), asked);
  }
}

TEST(DeviceCommands, AnswersFollowTheServersEvents) {
  FakeAudioServer server;
  server.add_sink("speakers", 48000);
  server.set_default_sink("speakers");
  EXPECT_EQ(sample_rate_of(server), 48000u);
  server.add_sink("usb", 96000);
  server.set_default_sink("usb");
  EXPECT_EQ(sample_rate_of(server), 96000u);
  // Removing the monitor source is enough to lose access, because system audio is recorded from
  // the monitor and not from the sink itself.
  server.remove_device("usb.monitor");
  EXPECT_FALSE(system_audio_reachable(server));
  // Counts from the creation of the server, so not even the first answer needed a query.
  EXPECT_EQ(server.query_calls(), 0u);
}

TEST(DeviceCommands, AccessRequestAnswersNullAtOnce) {
  EXPECT_TRUE(run_task(request_system_audio_access()).has_value());
}

}  // namespace
}  // namespace speaker::commands::command::device
