// The microphone access commands through the application's router against a
// private PulseAudio daemon: a null source as the microphone, then none, then
// no server at all, and a server that refuses this client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/audio_server.h"
#include "platform/audio/pulse_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/microphone_access/access_check.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "support/pulse_daemon.h"

namespace {

using router_test::call;
using router_test::FakeReply;
using speaker::microphone::access::MicAccessCheck;

class MicAccessPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    platform::audio::install_server(nullptr);
    runtime_.start();
    states_->manage(
        std::shared_ptr<platform::desktop::Desktop>(platform::desktop::fake::create({})));
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
  }
  void TearDown() override {
    if (!daemon_) return;
    runtime_.stop();
    runtime_.join();
  }
  std::string invoke(const std::string& command) {
    auto reply = std::make_shared<FakeReply>();
    handler_(call(command), reply);
    return reply->wait();
  }
  MicAccessCheck check() {
    const std::string answer = invoke("check_microphone_access");
    EXPECT_TRUE(answer.starts_with("json ")) << answer;
    Result<MicAccessCheck> read =
        core::json::read_text<MicAccessCheck>(answer.substr(answer.find(' ') + 1));
    EXPECT_TRUE(read.has_value()) << answer;
    return read.value_or(MicAccessCheck{});
  }

  std::unique_ptr<support::PulseDaemon> daemon_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  platform::desktop::InvokeHandler handler_;
};

TEST_F(MicAccessPulse, CountsTheSourcesThatAreNotMonitorsAndNeverBlocksWithoutAServer) {
  speaker_test::AudioLogTail log;
  MicAccessCheck found = check();
  EXPECT_EQ(found.status, "not_checked");
  EXPECT_EQ(found.cause, std::nullopt);
  EXPECT_EQ(found.input_count, 1u);  // brisvale_mic; the two sinks' monitors do not count

  ASSERT_EQ(daemon_->run("pactl unload-module module-null-source"), 0);
  found = check();
  EXPECT_EQ(found.status, "no_device");
  EXPECT_EQ(found.cause, "no_device");
  EXPECT_EQ(found.input_count, 0u);

  ASSERT_EQ(daemon_->run("pactl exit"), 0);
  found = check();
  EXPECT_EQ(found.status, "not_checked");
  EXPECT_EQ(found.cause, std::nullopt);
  EXPECT_EQ(found.input_count, std::nullopt);

  std::vector<std::string> lines;
  for (std::string& line : log.messages()) {
    if (line.starts_with("[mic-access]")) lines.push_back(std::move(line));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].starts_with("[mic-access] check status=no_device cause=no_device "))
      << lines[1];
  EXPECT_NE(lines[2].find(" inputs=unknown "), std::string::npos) << lines[2];

  EXPECT_EQ(invoke("open_microphone_privacy_settings"), "json null");
}

TEST_F(MicAccessPulse, ARefusingServerBlocks) {
  // A loopback TCP socket that asks for a cookie this client does not have (a
  // local socket would accept the same user by its credentials). Once the
  // anonymous socket is gone, the application's next connection goes there.
  const std::string port = std::to_string(20000 + getpid() % 20000);
  const std::filesystem::path server_cookie = daemon_->folder() / "server-cookie";
  const std::filesystem::path client_cookie = daemon_->folder() / "client-cookie";
  ASSERT_EQ(
      daemon_->run("pactl load-module module-native-protocol-tcp listen=127.0.0.1 port=" + port +
                   " auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=" + server_cookie.string() +
                   " >/dev/null"),
      0);
  test_support::write_file(client_cookie, std::string(256, 'x'));
  EXPECT_EQ(check().status, "not_checked");  // still on the anonymous socket

  const std::string anonymous = daemon_->output(
      "pactl list short modules | grep module-native-protocol-unix | cut -f1 "
      "| tr -d '\\n'");
  ASSERT_FALSE(anonymous.empty());
  setenv("PULSE_SERVER", ("tcp:127.0.0.1:" + port).c_str(), 1);
  setenv("PULSE_COOKIE", client_cookie.c_str(), 1);
  daemon_->run("pactl unload-module " + anonymous);
  // The refusal comes in one round trip; on a machine too loaded for the daemon to
  // answer within the check's limit the check reads "not_checked" after about that
  // long, and is asked again.
  const auto round_trip_limit_ms =
      static_cast<std::uint64_t>(platform::audio::PulseOptions{}.round_trip_limit.count());
  MicAccessCheck refused = check();
  for (int retry = 0; retry < 4 && refused.status == "not_checked" &&
                      refused.check_ms >= round_trip_limit_ms * 9 / 10;
       ++retry) {
    refused = check();
  }
  unsetenv("PULSE_COOKIE");
  EXPECT_EQ(refused.status, "blocked");
  EXPECT_EQ(refused.cause, "access_denied");
  EXPECT_EQ(refused.input_count, std::nullopt);
}

}  // namespace
