/*
 * Checks how the default output and input devices are identified, compared with an earlier name
 * and judged to be a built-in microphone array. Each test sets the defaults on a fake audio server
 * and asks again, so the answers follow the server's current state.
 */
#include "speaker/system_input/default_devices.h"

#include <gtest/gtest.h>

#include "support/fake_audio.h"

namespace speaker::system_input {
namespace {

using platform::audio::SourceInfo;
using platform::audio::fake::FakeAudioServer;

TEST(DefaultDevices, ChangeIsAByteComparisonAndUnreadableMeansUnchanged) {
  FakeAudioServer server;
  server.add_sink("speakers", 48000);
  server.add_sink("headset", 48000);
  server.set_default_sink("speakers");
  EXPECT_FALSE(default_output_device_changed_from(server, "speakers"));
  EXPECT_TRUE(default_output_device_changed_from(server, "Speakers"));
  server.set_default_sink("headset");
  EXPECT_TRUE(default_output_device_changed_from(server, "speakers"));
  server.set_default_sink("");
  EXPECT_FALSE(default_output_device_changed_from(server, "speakers"));
  EXPECT_EQ(default_output_device_identity(server), std::nullopt);
  // A readable "headset" would count as a change from "speakers", so the false below can only come
  // from the failed query.
  server.set_default_sink("headset");
  server.fail_queries("Connection refused");
  EXPECT_FALSE(default_output_device_changed_from(server, "speakers"));
}

// Without a default source there is no identity, and a missing identity counts as unchanged
// whatever name it is compared with.
TEST(DefaultDevices, InputIdentityIsTheDefaultSource) {
  FakeAudioServer server;
  EXPECT_EQ(default_input_device_identity(server), std::nullopt);
  EXPECT_FALSE(default_input_device_changed_from(server, "mic"));
  server.add_source({.name = "mic", .rate = 48000, .channels = 1});
  server.set_default_source("mic");
  EXPECT_EQ(default_input_device_identity(server), "mic");
  EXPECT_TRUE(default_input_device_changed_from(server, "usb-mic"));
}

// Either an "internal" form factor or a "pci" bus is enough, but one channel is too few even with
// both. A server without any source gives false.
TEST(DefaultDevices, RawBuiltinArrayNeedsABuiltinSourceWithChannels) {
  struct Case {
    const char* name;
    std::string form_factor;
    std::string bus;
    std::uint8_t channels;
    bool expected;
  };
  const Case cases[] = {
      {"internal stereo array", "internal", "", 2, true},
      {"pci four-channel array", "", "pci", 4, true},
      {"built-in single microphone", "internal", "pci", 1, false},
      {"usb headset", "headset", "usb", 2, false},
      {"bluetooth", "", "bluetooth", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioServer server;
    SourceInfo source{.name = "mic", .rate = 48000, .channels = c.channels};
    source.form_factor = c.form_factor;
    source.bus = c.bus;
    server.add_source(source);
    server.set_default_source("mic");
    EXPECT_EQ(default_input_is_raw_builtin_array(server), c.expected);
  }
  FakeAudioServer empty;
  EXPECT_FALSE(default_input_is_raw_builtin_array(empty));
}

}  // namespace
}  // namespace speaker::system_input
