// The microphone access commands through the application's router against a
// private PulseAudio daemon: a null source as the microphone, then none, then
// no server at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/audio_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/microphone_access/access_check.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"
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

}  // namespace
