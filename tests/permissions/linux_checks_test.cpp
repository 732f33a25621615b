// The Linux permission states from real checks: a private PulseAudio daemon
// (its null source is the microphone, its default null sink's monitor the system
// audio), the X display, the session bus and the XDG user folders.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/runtime.h"
#include "permissions/commands.h"
#include "permissions/linux.h"
#include "platform/audio/pulse_server.h"
#include "platform/permissions/checks.h"
#include "support/files.h"
#include "support/pulse_daemon.h"

namespace {

using permissions::PermissionState;

// Runs the checks against a live PulseAudio daemon. A change made with pactl reaches the snapshot
// through server events, so a test that changes the daemon calls settle() before it reads a state
// again.
class LinuxPermissionsPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The daemon has to run before the server object is made. If it can't start, the skip returns
    // from SetUp, the test body is not run, and both pointers stay null.
    auto started = support::PulseDaemon::start();
    if (!started.has_value()) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    server_ = platform::audio::make_pulse_server();
    // A snapshot that isn't known yet makes the audio states NotDetermined, so the first
    // expectation of a test would race with the connection without this wait.
    ASSERT_TRUE(support::wait_for_devices(
        *server_, [](const platform::audio::DeviceSnapshot& d) { return d.known; }));
  }
  // Waits until the server's events told of the change `done` looks for.
  void settle(const std::function<bool(const platform::audio::DeviceSnapshot&)>& done) {
    // A failed ASSERT leaves this helper but not the calling test, which records the failure and
    // goes on to its next expectation.
    ASSERT_TRUE(support::wait_for_devices(*server_, done));
  }
  std::unique_ptr<support::PulseDaemon> daemon_;
  std::shared_ptr<platform::audio::AudioServer> server_;
  // This initializer runs before SetUp fills server_, so the callback captures the fixture and
  // reads the pointer when called; the pointer itself would be handed over as null. The empty
  // sound settings make a denied request answer with its text instead of launching an application.
  // Being declared last, linux_ is destroyed before the members its callback reads.
  permissions::LinuxPermissions linux_{{
      .server = [this] { return server_; },
      .sound_settings = [] { return std::optional<std::string>(); },
  }};
};

TEST_F(LinuxPermissionsPulseTest, the_microphone_goes_missing_with_its_source) {
  EXPECT_EQ(linux_.state("microphone"), PermissionState::Granted);
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-source"), 0);
  // The null sink is still loaded here, and so is its monitor source. The Denied below therefore
  // also shows that a monitor doesn't count as a microphone.
  settle(
      [](const platform::audio::DeviceSnapshot& d) { return d.source("brisvale_mic") == nullptr; });
  EXPECT_EQ(linux_.state("microphone"), PermissionState::Denied);
  EXPECT_EQ(linux_.request("microphone").error(), permissions::no_input_text);
}

TEST_F(LinuxPermissionsPulseTest, system_audio_needs_a_default_sink_with_a_monitor) {
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::Granted);
  EXPECT_TRUE(linux_.request("system_audio").has_value());
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  // With the sinks gone, the request has to name the missing output rather than a missing monitor.
  settle([](const platform::audio::DeviceSnapshot& d) { return d.sinks.empty(); });
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::Denied);
  EXPECT_EQ(linux_.request("system_audio").error(), permissions::no_output_text);
}

TEST_F(LinuxPermissionsPulseTest, a_stopped_server_leaves_the_audio_undetermined_until_it_returns) {
  daemon_->stop();
  // An unreachable server says nothing about the devices, so the states become NotDetermined, not
  // Denied. The same server_ object is used after the restart, which shows that it finds the
  // daemon again by itself.
  settle([](const platform::audio::DeviceSnapshot& d) { return !d.known; });
  EXPECT_EQ(linux_.state("microphone"), PermissionState::NotDetermined);
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::NotDetermined);
  ASSERT_TRUE(daemon_->restart().has_value());
  settle([](const platform::audio::DeviceSnapshot& d) { return d.known; });
  EXPECT_EQ(linux_.state("microphone"), PermissionState::Granted);
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::Granted);
}

TEST_F(LinuxPermissionsPulseTest, the_status_command_answers_every_kind_from_the_checks) {
  // The command reads the process's platform and server, which must have heard
  // this test's daemon first.
  permissions::install(std::make_shared<permissions::LinuxPermissions>(
      permissions::LinuxPermissionsOptions{.server = [this] { return server_; }}));
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  // wait() blocks until the command has finished, so the installed permissions are still in place
  // while it reads them.
  Result<std::vector<permissions::PermissionStatus>> statuses =
      runtime.spawn(permissions::commands::get_permissions_status()).wait();
  // The installed object holds a callback to this fixture. It is taken out before the ASSERTs,
  // since one of them could return early and leave the process with a pointer to a destroyed test.
  permissions::install(nullptr);
  ASSERT_TRUE(statuses.has_value());
  // The loop and the indexed reads below rely on this size, hence an ASSERT.
  ASSERT_EQ(statuses->size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ((*statuses)[i].id, permissions::permission_ids[i]);
  }
  // These two are fixed by the private daemon. The other five depend on the machine the test runs
  // on, so their ids alone are compared.
  EXPECT_EQ((*statuses)[0].state, PermissionState::Granted);
  EXPECT_EQ((*statuses)[1].state, PermissionState::Granted);
}

TEST(LinuxPermissions, the_sound_settings_are_found_among_the_installed_entries_and_launched) {
  // GIO reads the application folders once per process: this case sets them
  // before anything in the program asks.
  test_support::TempDir data("permissions-apps");
  // XDG_DATA_HOME will point at "home", and desktop entries are looked up in the "applications"
  // folder below it. The empty "system" folder stands in for XDG_DATA_DIRS, so entries installed
  // on the host can't be found first.
  const std::filesystem::path apps = data.path() / "home" / "applications";
  std::filesystem::create_directories(apps);
  std::filesystem::create_directories(data.path() / "system");
  // The application tells of its start through a pipe this test holds open.
  const std::filesystem::path pipe_path = data.path() / "launched";
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  // Opening a FIFO for reading and writing doesn't block on Linux, and it keeps a reader present,
  // so the shell's "echo up >" doesn't hang in its own open. Close-on-exec keeps the descriptor
  // out of the launched process.
  const int pipe_fd = ::open(pipe_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_fd, 0);
  // The unnamed stream is closed at the end of this statement, so the entry is complete on disk
  // before GIO looks for it.
  std::ofstream(apps / "pavucontrol.desktop")
      << "[Desktop Entry]\nType=Application\nName=Volume Control\nExec=sh -c \"echo up > "
      << pipe_path.string() << "\"\n";
  ::setenv("XDG_DATA_HOME", (data.path() / "home").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (data.path() / "system").c_str(), 1);
  EXPECT_EQ(platform::permissions::sound_settings(), "pavucontrol.desktop");
  ASSERT_TRUE(platform::permissions::launch_entry("pavucontrol.desktop").has_value());
  pollfd ready{pipe_fd, POLLIN, 0};
  // A successful launch doesn't prove that the command ran. poll returns 1 once the shell has
  // written, or 0 after ten seconds without data.
  EXPECT_EQ(::poll(&ready, 1, 10'000), 1);
  ::close(pipe_fd);
  EXPECT_EQ(platform::permissions::launch_entry("no-such-entry.desktop").error(),
            "no application no-such-entry.desktop");
}

TEST(LinuxPermissions, the_screen_needs_a_reachable_display) {
  const char* display = ::getenv("DISPLAY");
  // The value is copied because a later setenv may invalidate the pointer from getenv. After that
  // the pointer is just compared with null, to tell an unset variable from an empty one when
  // restoring.
  const std::string kept = display != nullptr ? display : "";
  permissions::LinuxPermissions linux_permissions;
  if (display != nullptr) {
    EXPECT_EQ(linux_permissions.state("screen_recording"), PermissionState::Granted);
  }
  ::setenv("DISPLAY", ":4097", 1);
  // The same object answered for the former display above, so the state must follow the
  // environment at each read and not be remembered.
  EXPECT_EQ(linux_permissions.state("screen_recording"), PermissionState::Denied);
  if (display != nullptr) {
    ::setenv("DISPLAY", kept.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

TEST(LinuxPermissions, notifications_need_an_owner_of_the_service_name) {
  if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  permissions::LinuxPermissions linux_permissions;
  const bool owned_before =
      platform::permissions::bus_name_owned(platform::permissions::notifications_bus_name);
  // Denied can be expected just when no notification service runs in this session; on a desktop
  // the name is usually owned already.
  if (!owned_before) {
    EXPECT_EQ(linux_permissions.state("notifications"), PermissionState::Denied);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // With flags of 0 the bus either gives this connection the name or queues it behind the present
  // owner. In both cases the name has an owner, which is what Granted needs.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 0U), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // Read before the connection is released, because a name obtained above belongs to that
  // connection and goes when it closes.
  EXPECT_EQ(linux_permissions.state("notifications"), PermissionState::Granted);
  g_object_unref(bus);
}

TEST(LinuxPermissions, accessibility_counts_a_bus_the_session_can_start) {
  if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  // This name is neither owned nor offered as a startable service. The accessibility bus below may
  // also lack an owner, but being startable is enough.
  EXPECT_FALSE(platform::permissions::bus_name_available("io.brisvale.NoSuchService"));
  // at-spi2-core installs the accessibility bus as a service the session bus starts.
  EXPECT_EQ(permissions::LinuxPermissions().state("accessibility"), PermissionState::Granted);
}

TEST(LinuxPermissions, files_and_music_are_granted_when_the_existing_folders_list) {
  test_support::TempDir home("permissions-home");
  const std::filesystem::path config = home.path() / ".config";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(home.path() / "Desktop");
  std::filesystem::create_directories(home.path() / "Music");
  // Documents and Downloads are named here but not created. The files state is still Granted
  // below, so a folder that doesn't exist isn't counted as a refusal.
  std::ofstream(config / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n";
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  permissions::LinuxPermissions linux_permissions;
  EXPECT_EQ(platform::permissions::user_folder(platform::permissions::UserFolder::desktop),
            home.path() / "Desktop");
  EXPECT_EQ(linux_permissions.state("files"), PermissionState::Granted);
  EXPECT_EQ(linux_permissions.state("media_library"), PermissionState::Granted);
}

TEST(LinuxPermissions, user_folders_come_from_the_user_dirs_file) {
  using platform::permissions::user_folder;
  using platform::permissions::UserFolder;
  test_support::TempDir config("permissions-user-dirs");
  // Three forms of entry: a path below $HOME with a space in it, an absolute path, and a relative
  // one, which is rejected. The desktop has no entry, so it falls back to "Desktop" in the home
  // folder, giving /home/ann/Desktop.
  std::ofstream(config.path() / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n"
         "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\nXDG_MUSIC_DIR=relative\n";
  const core::env::FakeEnv env{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", config.path().string()}};
  EXPECT_EQ(user_folder(UserFolder::documents, env), std::filesystem::path("/home/ann/My Papers"));
  EXPECT_EQ(user_folder(UserFolder::download, env), std::filesystem::path("/srv/incoming"));
  EXPECT_EQ(user_folder(UserFolder::music, env), std::nullopt);
  EXPECT_EQ(user_folder(UserFolder::desktop, env), std::filesystem::path("/home/ann/Desktop"));
  // Without HOME there is nothing to build the fallback from, so the answer is empty rather than a
  // relative path.
  EXPECT_EQ(user_folder(UserFolder::desktop, core::env::FakeEnv{}), std::nullopt);
}

TEST(LinuxPermissions, unknown_ids_are_denied_and_a_reset_undoes_nothing) {
  permissions::LinuxPermissions linux_permissions;
  EXPECT_EQ(linux_permissions.state("camera"), PermissionState::Denied);
  EXPECT_EQ(linux_permissions.request("camera").error(), "unknown permission camera");
  // Nothing to undo: the request follows, as it answers on its own.
  EXPECT_EQ(linux_permissions.reset_and_request("files").has_value(),
            linux_permissions.request("files").has_value());
  EXPECT_EQ(linux_permissions.reveal_app().error(), "Brisvale is not running from an app bundle");
}

}  // namespace
