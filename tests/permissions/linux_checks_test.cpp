// The Linux permission states from real checks: a private PulseAudio daemon
// (its null source is the microphone, its default null sink's monitor the system
// audio), the X display, the session bus and the XDG user folders.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/runtime.h"
#include "permissions/commands.h"
#include "permissions/linux.h"
#include "platform/permissions/checks.h"
#include "support/files.h"
#include "support/pulse_daemon.h"

namespace {

using permissions::PermissionState;

class LinuxPermissionsPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started.has_value()) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
  }
  std::unique_ptr<support::PulseDaemon> daemon_;
  permissions::LinuxPermissions linux_;
};

TEST_F(LinuxPermissionsPulseTest, the_microphone_goes_missing_with_its_source) {
  EXPECT_EQ(linux_.state("microphone"), PermissionState::Granted);
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-source"), 0);
  EXPECT_EQ(linux_.state("microphone"), PermissionState::Denied);
  EXPECT_EQ(linux_.request("microphone").error(),
            "cannot open System Settings: microphone has no settings page on Linux");
}

TEST_F(LinuxPermissionsPulseTest, system_audio_needs_a_default_sink_with_a_monitor) {
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::Granted);
  EXPECT_TRUE(linux_.request("system_audio").has_value());
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(linux_.state("system_audio"), PermissionState::Denied);
}

TEST_F(LinuxPermissionsPulseTest, the_status_command_answers_every_kind_from_the_checks) {
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  Result<std::vector<permissions::PermissionStatus>> statuses =
      runtime.spawn(permissions::commands::get_permissions_status()).wait();
  ASSERT_TRUE(statuses.has_value());
  ASSERT_EQ(statuses->size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ((*statuses)[i].id, permissions::permission_ids[i]);
  }
  EXPECT_EQ((*statuses)[0].state, PermissionState::Granted);
  EXPECT_EQ((*statuses)[1].state, PermissionState::Granted);
}

TEST(LinuxPermissions, the_screen_needs_a_reachable_display) {
  const char* display = ::getenv("DISPLAY");
  const std::string kept = display != nullptr ? display : "";
  permissions::LinuxPermissions linux_permissions;
  if (display != nullptr) {
    EXPECT_EQ(linux_permissions.state("screen_recording"), PermissionState::Granted);
  }
  ::setenv("DISPLAY", ":4097", 1);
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
  if (!owned_before) {
    EXPECT_EQ(linux_permissions.state("notifications"), PermissionState::Denied);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 0U), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_EQ(linux_permissions.state("notifications"), PermissionState::Granted);
  g_object_unref(bus);
}

TEST(LinuxPermissions, accessibility_counts_a_bus_the_session_can_start) {
  if (::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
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
  std::ofstream(config.path() / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n"
         "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\nXDG_MUSIC_DIR=relative\n";
  const core::env::FakeEnv env{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", config.path().string()}};
  EXPECT_EQ(user_folder(UserFolder::documents, env), std::filesystem::path("/home/ann/My Papers"));
  EXPECT_EQ(user_folder(UserFolder::download, env), std::filesystem::path("/srv/incoming"));
  EXPECT_EQ(user_folder(UserFolder::music, env), std::nullopt);
  EXPECT_EQ(user_folder(UserFolder::desktop, env), std::filesystem::path("/home/ann/Desktop"));
  EXPECT_EQ(user_folder(UserFolder::desktop, core::env::FakeEnv{}), std::nullopt);
}

TEST(LinuxPermissions, unknown_ids_are_denied_and_nothing_resets) {
  permissions::LinuxPermissions linux_permissions;
  EXPECT_EQ(linux_permissions.state("camera"), PermissionState::Denied);
  EXPECT_EQ(linux_permissions.request("camera").error(), "unknown permission camera");
  EXPECT_EQ(linux_permissions.reset_and_request("files").error(), "files can't be reset here");
  EXPECT_EQ(linux_permissions.reveal_app().error(), "Brisvale is not running from an app bundle");
}

}  // namespace
