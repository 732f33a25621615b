// The Linux audio permissions over a scripted sound server: their states from
// the device snapshot, what a request opens or answers, and what a reset does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "permissions/linux.h"
#include "support/fake_audio.h"

namespace {

using permissions::LinuxPermissions;
using permissions::PermissionState;
using platform::audio::SourceInfo;
using platform::audio::fake::FakeAudioServer;

// A scripted sound server with the permissions on top. The callbacks capture this World, so it
// must stay where it was built; a copy would keep callbacks into the original. They read the
// fields when called, so a test may change them after construction.
struct World {
  std::shared_ptr<FakeAudioServer> server = std::make_shared<FakeAudioServer>();
  std::optional<std::string> settings;  // the installed sound settings, if any
  // When set, the launch callback fails with this text.
  std::optional<std::string> launch_error;
  std::vector<std::string> launched;
  LinuxPermissions permissions{{
      .server = [this] { return server; },
      .sound_settings = [this] { return settings; },
      .launch = [this](std::string_view id) -> Status {
        // Recorded before the failure is considered, so launched lists attempts and not successes.
        launched.emplace_back(id);
        if (launch_error) return error(*launch_error);
        return {};
      },
  }};

  // Starts from a machine where both audio kinds are Granted; a case then takes something away.
  // The added sink brings its "speakers.monitor" source, which some cases remove by itself.
  World() {
    server->add_sink("speakers", 48000);
    server->set_default_sink("speakers");
    server->add_source(SourceInfo{.name = "mic", .rate = 48000, .channels = 1});
    server->set_default_source("mic");
  }
};

TEST(linux_audio_permissions, states_come_from_the_device_list) {
  // The scripts are plain function pointers, so a case's lambda can't capture anything and works
  // solely on the server it is given.
  struct Case {
    const char* name;
    void (*script)(FakeAudioServer&);
    PermissionState microphone;
    PermissionState system_audio;
  };
  // System audio needs the whole chain: a default name, a listed sink with that name, and its
  // monitor. With the default set to "hdmi", "speakers" is still listed, yet the state is Denied.
  // A failed query gives NotDetermined for both kinds, as nothing is known about the devices.
  const Case cases[] = {
      {"both present", [](FakeAudioServer&) {}, PermissionState::Granted, PermissionState::Granted},
      {"no input: only a monitor is left", [](FakeAudioServer& s) { s.remove_device("mic"); },
       PermissionState::Denied, PermissionState::Granted},
      {"no output at all", [](FakeAudioServer& s) { s.remove_device("speakers"); },
       PermissionState::Granted, PermissionState::Denied},
      {"the default output lost its monitor",
       [](FakeAudioServer& s) { s.remove_device("speakers.monitor"); }, PermissionState::Granted,
       PermissionState::Denied},
      {"the default names no listed output", [](FakeAudioServer& s) { s.set_default_sink("hdmi"); },
       PermissionState::Granted, PermissionState::Denied},
      {"the server does not answer",
       [](FakeAudioServer& s) { s.fail_queries("Connection refused"); },
       PermissionState::NotDetermined, PermissionState::NotDetermined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World per case, so a device removed by one script isn't missing in the next.
    World world;
    c.script(*world.server);
    EXPECT_EQ(world.permissions.state("microphone"), c.microphone);
    EXPECT_EQ(world.permissions.state("system_audio"), c.system_audio);
  }
}

TEST(linux_audio_permissions, a_denied_request_opens_the_sound_settings_or_names_what_is_missing) {
  // A request has two visible results, its status and what it launched. Both are compared, since a
  // launch and "nothing to ask" return the same empty Status.
  struct Case {
    const char* name;
    void (*script)(FakeAudioServer&);
    const char* id;
    std::optional<std::string> settings;
    Status expected;
    std::vector<std::string> launched;
  };
  // Denied with settings installed launches them and succeeds. Denied without them returns a text
  // that tells a missing input, output and monitor apart. Granted and NotDetermined launch nothing
  // even though settings are installed: the last two cases expect an empty list.
  const Case cases[] = {
      {"microphone, settings installed",
       [](FakeAudioServer& s) { s.remove_device("mic"); },
       "microphone",
       "pavucontrol.desktop",
       Status{},
       {"pavucontrol.desktop"}},
      {"microphone, no settings",
       [](FakeAudioServer& s) { s.remove_device("mic"); },
       "microphone",
       std::nullopt,
       error(std::string(permissions::no_input_text)),
       {}},
      {"no output, settings installed",
       [](FakeAudioServer& s) { s.remove_device("speakers"); },
       "system_audio",
       "gnome-sound-panel.desktop",
       Status{},
       {"gnome-sound-panel.desktop"}},
      {"no output, no settings",
       [](FakeAudioServer& s) { s.remove_device("speakers"); },
       "system_audio",
       std::nullopt,
       error(std::string(permissions::no_output_text)),
       {}},
      {"no monitor, no settings",
       [](FakeAudioServer& s) { s.remove_device("speakers.monitor"); },
       "system_audio",
       std::nullopt,
       error(std::string(permissions::no_monitor_text)),
       {}},
      {"granted: nothing to ask",
       [](FakeAudioServer&) {},
       "microphone",
       "pavucontrol.desktop",
       Status{},
       {}},
      {"undetermined: nothing to ask",
       [](FakeAudioServer& s) { s.fail_queries("Connection refused"); },
       "system_audio",
       "pavucontrol.desktop",
       Status{},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.settings = c.settings;
    c.script(*world.server);
    EXPECT_EQ(world.permissions.request(c.id), c.expected);
    EXPECT_EQ(world.launched, c.launched);
  }
}

TEST(linux_audio_permissions, a_settings_launch_that_fails_is_answered) {
  World world;
  world.settings = "pavucontrol.desktop";
  world.launch_error = "Failed to execute child process";
  // This makes the microphone Denied, so its request reaches the launch. System audio is still
  // Granted, yet open_settings tries the launch too, because it doesn't depend on the state.
  world.server->remove_device("mic");
  EXPECT_EQ(world.permissions.request("microphone"),
            error(std::string("cannot open System Settings: Failed to execute child process")));
  EXPECT_EQ(world.permissions.open_settings("system_audio"),
            error(std::string("cannot open System Settings: Failed to execute child process")));
}

TEST(linux_audio_permissions, settings_panes_of_the_audio_kinds_are_the_sound_settings) {
  World world;
  // No settings are installed yet. Unlike a denied request, which names the missing device,
  // open_settings reports that there is nothing to open.
  EXPECT_EQ(world.permissions.open_settings("microphone"),
            error(std::string(permissions::no_sound_settings_text)));
  world.settings = "kcm_pulseaudio.desktop";
  EXPECT_EQ(world.permissions.open_settings("system_audio"), Status{});
  EXPECT_EQ(world.launched, std::vector<std::string>{"kcm_pulseaudio.desktop"});
  // A known kind without a page and an unknown id fail with different texts.
  EXPECT_EQ(world.permissions.open_settings("files").error(),
            "cannot open System Settings: files has no settings page on Linux");
  EXPECT_EQ(world.permissions.open_settings("camera").error(), "unknown permission camera");
}

TEST(linux_audio_permissions, a_reset_undoes_nothing_and_asks_again) {
  World world;
  // With no output and no settings installed, the request that follows the system audio reset has
  // to end in the missing output text.
  world.server->remove_device("speakers");
  // The microphone's reset answers at once; the others run their request.
  EXPECT_EQ(world.permissions.reset_and_request("microphone"), Status{});
  EXPECT_EQ(world.permissions.reset_and_request("system_audio"),
            error(std::string(permissions::no_output_text)));
  // The state of the screen depends on the host's display, so the reset is compared with a plain
  // request instead of a fixed result.
  EXPECT_EQ(world.permissions.reset_and_request("screen_recording").has_value(),
            world.permissions.request("screen_recording").has_value());
  EXPECT_EQ(world.permissions.reset_and_request("notifications").error(),
            "notifications can't be reset here");
  EXPECT_EQ(world.permissions.reset_and_request("camera").error(), "camera can't be reset here");
  EXPECT_TRUE(world.launched.empty());
}

TEST(linux_audio_permissions, a_status_read_opens_no_stream_and_makes_no_round_trip) {
  World world;
  // A state check that tried to record would now fail. Together with the two zero counters, this
  // shows that the states come from the device snapshot the server already holds, so reading them
  // often is cheap.
  world.server->fail_record("no stream may be opened");
  for (const char* id : {"microphone", "system_audio"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(world.permissions.state(id), PermissionState::Granted);
  }
  EXPECT_EQ(world.server->record_calls(), 0u);
  EXPECT_EQ(world.server->query_calls(), 0u);
}

}  // namespace
