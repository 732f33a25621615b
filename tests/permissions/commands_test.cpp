// The permission commands on an installed platform (the macOS rules on the
// scripted system) and the recording fake desktop.
#include "permissions/commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/runtime.h"
#include "fake_mac_system.h"
#include "permissions/mac_rules.h"
#include "permissions/platform.h"
#include "support/fake_desktop.h"

namespace {

using permissions::PermissionState;
using permissions::PermissionStatus;

// Runs one command to its end and blocks the test until the result is there. The runtime lives for
// this call alone, so consecutive commands share no threads, just whatever state the permissions
// code keeps.
template <class T>
core::async::TaskResult<T> run_command(boost::asio::awaitable<T> command) {
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  return runtime.spawn(std::move(command)).wait();
}

// The installed platform is shared by the whole process, so the destructor takes it out again;
// otherwise later tests would run against this fixture's rules.
class PermissionCommandsTest : public ::testing::Test {
 protected:
  PermissionCommandsTest() {
    permissions::install(std::make_shared<permissions::mac::MacRules>(system_));
  }
  ~PermissionCommandsTest() override { permissions::install(nullptr); }

  // Initialised before the constructor body runs, so the rules receive a real object. They share
  // it with the test, which can therefore change the answers after the installation.
  std::shared_ptr<permissions_test::FakeMacSystem> system_ =
      std::make_shared<permissions_test::FakeMacSystem>();
};

TEST_F(PermissionCommandsTest, status_reads_the_seven_in_order_from_the_platform) {
  system_->microphone = 0;
  system_->preflight["kTCCServiceAudioCapture"] = 1;
  // Answers for every service without an entry in `preflight`. Here 0 reads as granted and 1, set
  // for audio capture, as denied; for the microphone 0 means not yet asked.
  system_->unavailable_default = 0;
  const std::vector<PermissionStatus> statuses =
      run_command(permissions::commands::get_permissions_status()).value();
  EXPECT_EQ(statuses, (std::vector<PermissionStatus>{{"microphone", PermissionState::NotDetermined},
                                                     {"system_audio", PermissionState::Denied},
                                                     {"screen_recording", PermissionState::Granted},
                                                     {"accessibility", PermissionState::Granted},
                                                     {"notifications", PermissionState::Granted},
                                                     {"files", PermissionState::Granted},
                                                     {"media_library", PermissionState::Granted}}));
}

TEST_F(PermissionCommandsTest, request_and_reset_answer_the_platforms_text) {
  // An id that doesn't exist and a known one that can't be reset both come back as errors with
  // readable text. Opening the settings is a plain call, so it needs no run_command.
  EXPECT_EQ(run_command(permissions::commands::request_permission("camera")).error(),
            "unknown permission camera");
  EXPECT_EQ(run_command(permissions::commands::reset_permission("notifications")).error(),
            "notifications can't be reset here");
  EXPECT_EQ(permissions::commands::open_permission_settings("camera").error(),
            "unknown permission camera");
}

TEST(PermissionScreen, is_unfinished_until_finished_then_tells_every_window) {
  auto desktop =
      std::shared_ptr<platform::desktop::fake::FakeDesktop>(platform::desktop::fake::create({}));
  // Needs a process in which nothing has finished the screen yet.
  EXPECT_FALSE(permissions::commands::permissions_screen_finished());
  permissions::commands::finish_permissions_screen(desktop);
  EXPECT_TRUE(permissions::commands::permissions_screen_finished());
  bool emitted = false;
  // Searches the whole list, so the test doesn't depend on what else the desktop recorded or in
  // which order. The detail holds the event's name followed by its payload, here null.
  for (const auto& op : desktop->operations()) {
    emitted = emitted || (op.kind == "emit" && op.detail == "permissions-screen-done null");
  }
  EXPECT_TRUE(emitted);
}

TEST(PermissionRestart, runs_the_installed_restart) {
  int restarts = 0;
  permissions::commands::restart_for_permissions();  // nothing installed: nothing happens
  permissions::commands::set_restart([&] { ++restarts; });
  permissions::commands::restart_for_permissions();
  // The installed function refers to the local `restarts`, so it has to be removed before the test
  // returns.
  permissions::commands::set_restart({});
  EXPECT_EQ(restarts, 1);
}

}  // namespace
