// The Linux probes' order of sources on stand-ins, the stream reading on the
// scripted sound server, and the /proc scan on a made-up tree and the real one.
#include "meeting_detector/linux_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "meeting_detector/detail/audio_activity.h"
#include "meeting_detector/detail/proc_scan.h"
#include "support/fake_audio.h"
#include "support/files.h"

namespace {

using meeting_detector::MeetingApp;
namespace probe = meeting_detector::linux_probe;

struct ProbeScript {
  Result<probe::AudioActivity> audio = probe::AudioActivity{true, {}};
  std::vector<probe::ProcessNames> processes;
  std::optional<probe::Browser> browser;
  std::optional<std::string> address;
};

struct ProbeCase {
  std::string name;
  ProbeScript script;
  std::optional<MeetingApp> app;
  std::vector<std::string> lines;
  bool browser_asked = false;
};

class LinuxProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LinuxProbeTest, detect_takes_streams_then_programs_then_the_browser_address) {
  const ProbeCase& c = GetParam();
  std::vector<std::string> lines;
  bool browser_asked = false;
  probe::Sources sources;
  sources.audio = [&] { return c.script.audio; };
  sources.processes = [&] { return c.script.processes; };
  sources.frontmost_browser = [&] { return c.script.browser; };
  sources.browser_address = [&](int pid) -> std::optional<std::string> {
    browser_asked = true;
    EXPECT_EQ(pid, c.script.browser->pid);
    return c.script.address;
  };
  sources.log = [&](std::string line) { lines.push_back(std::move(line)); };
  EXPECT_EQ(probe::detect(sources), c.app);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(browser_asked, c.browser_asked);
}

const probe::Browser chrome{4242, "Chrome"};

INSTANTIATE_TEST_SUITE_P(
    Sources, LinuxProbeTest,
    ::testing::Values(
        ProbeCase{"server_error",
                  {.audio = error("Connection refused"), .processes = {{7, "zoom", "zoom"}}},
                  std::nullopt,
                  {"linux.pulse_query_failed err=Connection refused"}},
        ProbeCase{"output_idle",
                  {.audio = probe::AudioActivity{false, {}}, .processes = {{7, "zoom", "zoom"}}},
                  std::nullopt,
                  {}},
        ProbeCase{"stream_program",
                  {.audio = probe::AudioActivity{true, {"paplay", "Microsoft Teams"}}},
                  MeetingApp::Teams,
                  {"linux.audio+stream_match app=Teams"}},
        ProbeCase{"executable",
                  {.processes = {{1, "bash", "bash"}, {9, "zoom", "ZoomWebviewHost"}}},
                  MeetingApp::Zoom,
                  {"linux.audio+process_match app=Zoom"}},
        ProbeCase{"command_name",
                  {.processes = {{3, "", "teams"}}},
                  MeetingApp::Teams,
                  {"linux.audio+process_match app=Teams"}},
        ProbeCase{"browser_meeting",
                  {.browser = chrome, .address = "https://meet.google.com/abc-defg-hij?authuser=1"},
                  MeetingApp::GoogleMeet,
                  {"linux.audio+atspi_url_match browser=Chrome pid=4242 app=Google Meet "
                   "url=https://meet.google.com/abc-defg-hij"},
                  true},
        ProbeCase{"browser_elsewhere",
                  {.browser = chrome, .address = "https://example.com/a?token=secret"},
                  std::nullopt,
                  {"linux.audio_browser_no_url_match browser=Chrome pid=4242 "
                   "url=https://example.com/a"},
                  true},
        ProbeCase{"browser_without_address", {.browser = chrome}, std::nullopt, {}, true},
        ProbeCase{"no_browser_in_front", {}, std::nullopt, {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(LinuxProbe, the_legacy_probe_reads_programs_without_the_audio_condition) {
  probe::Sources sources;
  bool audio_asked = false;
  sources.audio = [&]() -> Result<probe::AudioActivity> {
    audio_asked = true;
    return probe::AudioActivity{};
  };
  sources.processes = [] { return std::vector<probe::ProcessNames>{{5, "zoom", "zoom"}}; };
  EXPECT_EQ(probe::detect_simple(sources), MeetingApp::Zoom);
  EXPECT_FALSE(audio_asked);
}

TEST(LinuxProbe, browser_executables_have_short_names) {
  EXPECT_EQ(probe::browser_short_name("chrome"), "Chrome");
  EXPECT_EQ(probe::browser_short_name("firefox-esr"), "Firefox");
  EXPECT_EQ(probe::browser_short_name("Chrome"), std::nullopt);
  EXPECT_EQ(probe::browser_short_name("zoom"), std::nullopt);
}

class AudioActivityTest : public ::testing::Test {
 protected:
  AudioActivityTest() {
    server_->add_sink("speakers", 48000);
    server_->add_sink("headset", 48000);
    server_->set_default_sink("speakers");
  }

  std::uint32_t sink(std::string_view name) { return server_->sink_by_name(name)->index; }

  platform::audio::ClientStream stream(std::uint32_t device, std::string app, std::string binary,
                                       bool corked = false) {
    platform::audio::ClientStream s;
    s.index = next_++;
    s.device = device;
    s.app_name = std::move(app);
    s.process_binary = std::move(binary);
    s.corked = corked;
    return s;
  }

  std::shared_ptr<platform::audio::fake::FakeAudioServer> server_ =
      std::make_shared<platform::audio::fake::FakeAudioServer>();
  std::uint32_t next_ = 100;
};

TEST_F(AudioActivityTest, running_needs_an_unpaused_stream_on_the_default_sink) {
  server_->set_clients(
      {stream(sink("headset"), "zoom", "zoom"), stream(sink("speakers"), "music", "player", true)},
      {});
  Result<probe::AudioActivity> activity = meeting_detector::detail::audio_activity(*server_);
  ASSERT_TRUE(activity.has_value()) << activity.error();
  EXPECT_FALSE(activity->output_running);
  EXPECT_TRUE(activity->stream_programs.empty());
}

TEST_F(AudioActivityTest, a_running_output_names_the_unpaused_players_then_recorders) {
  server_->set_clients({stream(sink("speakers"), "ZOOM VoiceEngine", "zoom"),
                        stream(sink("speakers"), "paused", "gone", true)},
                       {stream(7, "", "teams")});
  Result<probe::AudioActivity> activity = meeting_detector::detail::audio_activity(*server_);
  ASSERT_TRUE(activity.has_value()) << activity.error();
  EXPECT_TRUE(activity->output_running);
  EXPECT_EQ(activity->stream_programs,
            (std::vector<std::string>{"ZOOM VoiceEngine", "zoom", "teams"}));
}

TEST_F(AudioActivityTest, a_failing_server_gives_its_error) {
  server_->fail_queries("Timeout");
  EXPECT_EQ(meeting_detector::detail::audio_activity(*server_).error(), "Timeout");
}

TEST(ProcScan, reads_executable_and_command_names_and_skips_what_it_cannot_read) {
  test_support::TempDir root("proc-scan");
  const auto make = [&](std::string_view pid, std::optional<std::string> exe,
                        std::optional<std::string> comm) {
    const std::filesystem::path dir = root.path() / pid;
    std::filesystem::create_directories(dir);
    if (exe) std::filesystem::create_symlink(*exe, dir / "exe");
    if (comm) std::ofstream(dir / "comm") << *comm;
  };
  make("123", "/opt/zoom/zoom", "zoom\n");
  make("45", "/usr/lib/teams/teams (deleted)", std::nullopt);
  make("9", std::nullopt, "Microsoft Teams\n");
  make("77", std::nullopt, std::nullopt);
  make("self", "/usr/bin/zoom", "zoom\n");
  const std::vector<probe::ProcessNames> found =
      meeting_detector::detail::scan_processes(root.path());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].pid, 9);
  EXPECT_EQ(found[0].executable, "");
  EXPECT_EQ(found[0].command, "Microsoft Teams");
  EXPECT_EQ(found[1].executable, "teams");
  EXPECT_EQ(found[2].executable, "zoom");
  EXPECT_EQ(found[2].command, "zoom");
}

TEST(ProcScan, finds_this_test_program_in_the_real_proc) {
  const int self = static_cast<int>(::getpid());
  const std::vector<probe::ProcessNames> found = meeting_detector::detail::scan_processes();
  const auto me = std::ranges::find(found, self, &probe::ProcessNames::pid);
  ASSERT_NE(me, found.end());
  EXPECT_EQ(me->executable, "test_meeting_detector");
}

}  // namespace
