/*
 * Checks the microphone access check, which lists the sound server's sources and turns the result
 * into a status, a cause and an input count. The first test calls it directly on a fake server,
 * behind a wrapper that makes the listing take a known time. The others cover the JSON and log
 * forms of the record, the command that finds the server through the process-wide installation,
 * and the privacy settings command. Only a refusal by the server gives the status "blocked"; other
 * failed queries leave it "not_checked".
 */
#include "speaker/microphone_access/access_check.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>

#include "core/runtime.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_audio.h"

namespace speaker::microphone::access {
namespace {

using platform::audio::fake::FakeAudioServer;

// A server whose source list takes a fixed time on the given clock.
class SlowSources final : public platform::audio::AudioServer {
 public:
  // Keeps references only, so the wrapped server and the clock must outlive this object.
  SlowSources(platform::audio::AudioServer& inner, core::clock::ManualClock& clock)
      : inner_(inner), clock_(clock) {}
  Result<platform::audio::ServerInfo> server_info() override { return inner_.server_info(); }
  Result<std::vector<platform::audio::SinkInfo>> list_sinks() override {
    return inner_.list_sinks();
  }
  Result<std::vector<platform::audio::SourceInfo>> list_sources() override {
    // The clock moves before the query is forwarded, so the 37 ms are measured for a failing query
    // as well as for a successful one.
    clock_.advance(std::chrono::milliseconds(37));
    return inner_.list_sources();
  }
  Result<platform::audio::SinkInfo> sink_by_name(std::string_view name) override {
    return inner_.sink_by_name(name);
  }
  Result<platform::audio::SourceInfo> source_by_name(std::string_view name) override {
    return inner_.source_by_name(name);
  }
  Result<std::vector<platform::audio::ClientStream>> list_sink_inputs() override {
    return inner_.list_sink_inputs();
  }
  Result<std::vector<platform::audio::ClientStream>> list_source_outputs() override {
    return inner_.list_source_outputs();
  }
  Result<std::unique_ptr<platform::audio::RecordStream>> record(
      const platform::audio::RecordOptions& options,
      std::shared_ptr<platform::audio::RecordHandler> handler) override {
    return inner_.record(options, std::move(handler));
  }
  std::shared_ptr<const platform::audio::DeviceSnapshot> devices() override {
    return inner_.devices();
  }
  std::unique_ptr<platform::audio::DeviceWatch> watch(
      platform::audio::DeviceListener listener) override {
    return inner_.watch(std::move(listener));
  }

 private:
  platform::audio::AudioServer& inner_;
  core::clock::ManualClock& clock_;
};

// Sets just the name and format; the remaining fields keep their defaults, which the check counts
// as a real input.
platform::audio::SourceInfo mic_source(std::string name) {
  platform::audio::SourceInfo source;
  source.name = std::move(name);
  source.rate = 48000;
  source.channels = 1;
  return source;
}

TEST(MicAccessCheck, AsksTheSoundServerAndBlocksOnlyOnARefusal) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioServer&)> script;
    const char* status;
    std::optional<std::string> cause;
    std::optional<std::uint32_t> inputs;
  };
  // A count of zero and no count are different answers: zero means that the server answered and
  // had no microphone, no value means that it could not be asked. In the refused case a microphone
  // exists, yet the count stays unset because the query failed. "Access denied" blocks, while
  // "Connection refused" means an unreachable server and does not.
  const Case cases[] = {
      {"sources present",
       [](FakeAudioServer& s) {
         s.add_source(mic_source("usb_mic"));
         s.add_source(mic_source("webcam_mic"));
       },
       "not_checked", std::nullopt, 2u},
      {"only monitors", [](FakeAudioServer&) {}, "no_device", "no_device", 0u},
      {"refused",
       [](FakeAudioServer& s) {
         s.add_source(mic_source("usb_mic"));
         s.fail_queries("Connection to the sound server failed: Access denied");
       },
       "blocked", "access_denied", std::nullopt},
      {"unreachable",
       [](FakeAudioServer& s) {
         s.fail_queries("Connection to the sound server failed: Connection refused");
       },
       "not_checked", std::nullopt, std::nullopt},
      {"silent", [](FakeAudioServer& s) { s.fail_queries("The sound server did not answer"); },
       "not_checked", std::nullopt, std::nullopt},
      {"lost mid-check", [](FakeAudioServer& s) { s.fail_queries("Connection terminated"); },
       "not_checked", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioServer fake;
    // Every case has two sinks, so outputs are present even where the expected input count is
    // zero.
    fake.add_sink("speakers", 48000);
    fake.add_sink("hdmi", 44100);
    // The script runs last, so that a failure it sets is in force when the check queries the
    // server.
    c.script(fake);
    core::clock::ManualClock clock;
    SlowSources server(fake, clock);
    const MicAccessCheck check = check_access(server, clock);
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.cause, c.cause);
    EXPECT_EQ(check.input_count, c.inputs);
    EXPECT_EQ(check.check_ms, 37u);
    // These fields keep their default values for each outcome, including a refusal.
    EXPECT_EQ(check.blocked_by, std::nullopt);
    EXPECT_EQ(check.hresult, std::nullopt);
    EXPECT_EQ(check.privacy, MicPrivacy{});
    EXPECT_FALSE(check.packaged);
  }
}

TEST(MicAccessCheck, WritesTheRecordAndItsLogLine) {
  MicAccessCheck check;
  check.input_count = 2;
  check.check_ms = 4;
  // Absent values are written as null here but as words in the log line: "none" for cause, blocker
  // and code, "unknown" for the input count. The default app privacy also differs,
  // "not_applicable" in JSON and "n_a" in the log.
  EXPECT_EQ(core::json::write(check),
            R"({"status":"not_checked","cause":null,"blockedBy":null,"hresult":null,)"
            R"("privacy":{"device":"unset","user":"unset","desktopApps":"unset",)"
            R"("app":"not_applicable"},"packaged":false,"inputCount":2,"checkMs":4})");
  EXPECT_EQ(access_log_message(check),
            "[mic-access] check status=not_checked cause=none blocked_by=none hresult=none "
            "privacy_device=unset privacy_user=unset privacy_desktop_apps=unset privacy_app=n_a "
            "packaged=false inputs=2 check_ms=4");
  // The count and the time are left untouched, to show how an unset count and a zero duration are
  // printed.
  MicAccessCheck blocked;
  blocked.status = "blocked";
  blocked.cause = "access_denied";
  EXPECT_EQ(access_log_message(blocked),
            "[mic-access] check status=blocked cause=access_denied blocked_by=none hresult=none "
            "privacy_device=unset privacy_user=unset privacy_desktop_apps=unset privacy_app=n_a "
            "packaged=false inputs=unknown check_ms=0");
}

TEST(MicAccessCheck, TheCommandChecksTheProcesssServerOnTheBlockingPoolAndLogsEachCall) {
  auto fake = std::make_shared<FakeAudioServer>();
  fake->add_sink("speakers", 48000);
  fake->add_source(mic_source("usb_mic"));
  // The command takes no server argument, so the fake has to be installed before the first call.
  platform::audio::install_server(fake);
  speaker_test::AudioLogTail log;
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 1}};
  runtime.start();
  // Each call spawns a new coroutine on the runtime and blocks the test thread until its result is
  // there, so the two checks cannot overlap.
  const auto run_check = [&runtime] { return runtime.spawn(check_microphone_access()).wait(); };
  const Result<MicAccessCheck> first = run_check();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->input_count, 1u);
  // The same server starts to fail between the calls; a result kept from the first call would show
  // up as "not_checked" in the second.
  fake->fail_queries("Connection to the sound server failed: Access denied");
  const Result<MicAccessCheck> second = run_check();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->status, "blocked");
  // The runtime is stopped and joined before the server is uninstalled, so no runtime thread can
  // still be using it when the process-wide pointer is cleared.
  runtime.stop();
  runtime.join();
  platform::audio::install_server(nullptr);
  std::vector<std::string> lines;
  for (std::string& line : log.messages()) {
    if (line.starts_with("[mic-access]")) lines.push_back(std::move(line));
  }
  // One line per call, in call order; lines from other log sources were filtered out by their
  // prefix.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[mic-access] check status=not_checked ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[mic-access] check status=blocked cause=access_denied "))
      << lines[1];
}

TEST(MicAccessCheck, ThePrivacySettingsCommandAnswersNull) {
  boost::asio::io_context context;
  auto future =
      boost::asio::co_spawn(context, open_microphone_privacy_settings(), boost::asio::use_future);
  // Nothing runs the coroutine until run() is called, and run() returns once it has finished.
  // Calling get() first would block this thread, the only one that could do the work.
  context.run();
  EXPECT_TRUE(future.get().has_value());
}

}  // namespace
}  // namespace speaker::microphone::access
