// The macOS permission rules, each as a table, on the scripted system.
#include "permissions/mac_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_mac_system.h"

namespace {

using permissions::PermissionState;
using permissions::mac::MacRules;
using permissions_test::FakeMacSystem;
using State = PermissionState;
using Setup = std::function<void(FakeMacSystem&)>;

// One row of the state table. The setup changes a fresh fake system before the rules read it; an
// empty setup tests the fake's defaults.
struct StateCase {
  std::string name;
  std::string id;
  Setup setup;
  State state;
};

class MacStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(MacStateTest, reads_the_state_by_its_rule) {
  // The test and the rules share this object, so what the setup scripts is what the rules see.
  auto system = std::make_shared<FakeMacSystem>();
  GetParam().setup(*system);
  MacRules rules(system);
  EXPECT_EQ(rules.state(GetParam().id), GetParam().state);
}

// Builds a setup that scripts the preflight answer of one service. The arguments are captured by
// value because the returned function runs long after this call has ended.
Setup preflight(std::string service, std::optional<int> answer) {
  return [=](FakeMacSystem& s) { s.preflight[service] = answer; };
}

// The table fixes how answers are read. For a preflight, 0 is Granted, 1 is Denied and another
// number such as 5, or no answer, is NotDetermined. The microphone uses a different scale, where 0
// is undecided and 1 is restricted, so the numbers can't be exchanged between the two. The
// function at the end turns the case name into the test name, so names must be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(
    Rules, MacStateTest,
    ::testing::Values(
        StateCase{"unknown_id", "camera", [](FakeMacSystem&) {}, State::Denied},
        StateCase{"mic_no_class", "microphone", [](FakeMacSystem& s) { s.microphone.reset(); },
                  State::Denied},
        StateCase{"mic_authorized", "microphone", [](FakeMacSystem&) {}, State::Granted},
        StateCase{"mic_undecided", "microphone", [](FakeMacSystem& s) { s.microphone = 0; },
                  State::NotDetermined},
        StateCase{"mic_restricted", "microphone", [](FakeMacSystem& s) { s.microphone = 1; },
                  State::Denied},
        StateCase{"audio_allowed", "system_audio", preflight("kTCCServiceAudioCapture", 0),
                  State::Granted},
        StateCase{"audio_denied", "system_audio", preflight("kTCCServiceAudioCapture", 1),
                  State::Denied},
        StateCase{"audio_other", "system_audio", preflight("kTCCServiceAudioCapture", 5),
                  State::NotDetermined},
        StateCase{"audio_unavailable", "system_audio", [](FakeMacSystem&) {}, State::NotDetermined},
        StateCase{"screen_preflight", "screen_recording", [](FakeMacSystem&) {}, State::Granted},
        StateCase{"screen_restart", "screen_recording",
                  [](FakeMacSystem& s) {
                    // The running process has no access although the service answers 0, allowed.
                    // These two together mean that the grant takes effect after a restart.
                    s.screen_preflight = false;
                    s.preflight["kTCCServiceScreenCapture"] = 0;
                  },
                  State::RestartRequired},
        StateCase{"screen_denied", "screen_recording",
                  [](FakeMacSystem& s) {
                    s.screen_preflight = false;
                    s.preflight["kTCCServiceScreenCapture"] = 1;
                  },
                  State::Denied},
        StateCase{"screen_unavailable", "screen_recording",
                  [](FakeMacSystem& s) { s.screen_preflight = false; }, State::NotDetermined},
        StateCase{"ax_by_preflight", "accessibility",
                  [](FakeMacSystem& s) {
                    // The same disagreement as for the screen, but here the service's answer wins
                    // and the state is Granted.
                    s.trusted = false;
                    s.preflight["kTCCServiceAccessibility"] = 0;
                  },
                  State::Granted},
        StateCase{"ax_denied", "accessibility",
                  [](FakeMacSystem& s) {
                    s.trusted = false;
                    s.preflight["kTCCServiceAccessibility"] = 1;
                  },
                  State::Denied},
        StateCase{"ax_unavailable", "accessibility", [](FakeMacSystem& s) { s.trusted = false; },
                  State::NotDetermined},
        StateCase{"notify_no_bundle", "notifications",
                  [](FakeMacSystem& s) { s.notification_center = false; }, State::Granted},
        StateCase{"notify_no_answer", "notifications",
                  [](FakeMacSystem& s) { s.notification.reset(); }, State::NotDetermined},
        StateCase{"notify_undecided", "notifications", [](FakeMacSystem& s) { s.notification = 0; },
                  State::NotDetermined},
        StateCase{"notify_denied", "notifications", [](FakeMacSystem& s) { s.notification = 1; },
                  State::Denied},
        StateCase{"notify_provisional", "notifications",
                  [](FakeMacSystem& s) { s.notification = 3; }, State::Granted}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(MacState, no_other_permission_reads_restart_required) {
  for (std::string_view id : permissions::permission_ids) {
    // Skipped because the "screen_restart" case requires this very state from it.
    if (id == "screen_recording") continue;
    auto system = std::make_shared<FakeMacSystem>();
    system->unavailable_default = 0;
    system->trusted = false;
    MacRules rules(system);
    EXPECT_NE(rules.state(id), State::RestartRequired) << id;
  }
}

TEST(MacState, the_notification_settings_are_awaited_three_seconds) {
  auto system = std::make_shared<FakeMacSystem>();
  MacRules(system).state("notifications");
  // The fake records the timeout it was given, so the test checks the limit without waiting for
  // it.
  EXPECT_EQ(system->waited, std::chrono::seconds(3));
}

// Per folder (Desktop, Documents, Downloads): the preflight answer and whether
// the folder lists.
struct FolderScript {
  // Empty means that the preflight is unavailable, which differs from an answer of "undetermined"
  // such as 2.
  std::optional<int> answer;
  bool listable;
};

struct FilesCase {
  std::string name;
  std::array<FolderScript, 3> folders;
  // Whether request("files") runs before the state is read. The rules remember it, and it decides
  // whether folders without a preflight answer may be listed.
  bool asked;
  State state;
  // The folders the state read tries to list, in order, including those that fail to list.
  std::vector<std::string> listed;
};

class MacFilesTest : public ::testing::TestWithParam<FilesCase> {};

TEST_P(MacFilesTest, combines_the_three_folders) {
  const FilesCase& c = GetParam();
  auto system = std::make_shared<FakeMacSystem>();
  const std::array<std::string, 3> services{"kTCCServiceSystemPolicyDesktopFolder",
                                            "kTCCServiceSystemPolicyDocumentsFolder",
                                            "kTCCServiceSystemPolicyDownloadsFolder"};
  const std::array<std::string, 3> folders{"/Users/ann/Desktop", "/Users/ann/Documents",
                                           "/Users/ann/Downloads"};
  // The same index ties a service to its folder, so both arrays must keep the order Desktop,
  // Documents, Downloads.
  for (std::size_t i = 0; i < 3; ++i) {
    system->preflight[services[i]] = c.folders[i].answer;
    if (c.folders[i].listable) system->listable.insert(folders[i]);
  }
  MacRules rules(system);
  if (c.asked) {
    ASSERT_TRUE(rules.request("files").has_value());
  }
  // Drops whatever the request may have listed, so the comparison below covers the state read
  // alone.
  system->listed.clear();
  EXPECT_EQ(rules.state("files"), c.state);
  EXPECT_EQ(system->listed, c.listed);
}

// Listing is a second opinion for a folder whose preflight says denied: {1, true} counts as
// allowed, {1, false} as denied. Allowed folders aren't listed. Answers of {1, 2, 0} list the
// Desktop, fail, and give Denied, which outranks the undetermined second folder. Without preflight
// answers nothing is listed until the user has been asked, as listing a protected folder can
// itself raise the system's prompt.
INSTANTIATE_TEST_SUITE_P(
    Rule, MacFilesTest,
    ::testing::Values(
        FilesCase{"all_allowed", {{{0, false}, {0, false}, {0, false}}}, false, State::Granted, {}},
        FilesCase{"one_denied",
                  {{{0, false}, {1, false}, {0, false}}},
                  false,
                  State::Denied,
                  {"/Users/ann/Documents"}},
        FilesCase{"denied_but_listable",
                  {{{0, false}, {1, true}, {0, false}}},
                  false,
                  State::Granted,
                  {"/Users/ann/Documents"}},
        FilesCase{"one_undetermined",
                  {{{0, false}, {0, false}, {2, true}}},
                  false,
                  State::NotDetermined,
                  {}},
        FilesCase{"unavailable_not_asked",
                  {{{std::nullopt, true}, {std::nullopt, true}, {std::nullopt, true}}},
                  false,
                  State::NotDetermined,
                  {}},
        FilesCase{"unavailable_after_request",
                  {{{std::nullopt, true}, {std::nullopt, true}, {std::nullopt, true}}},
                  true,
                  State::Granted,
                  {"/Users/ann/Desktop", "/Users/ann/Documents", "/Users/ann/Downloads"}},
        FilesCase{"denied_beats_undetermined",
                  {{{1, false}, {2, false}, {0, false}}},
                  false,
                  State::Denied,
                  {"/Users/ann/Desktop"}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(MacFiles, without_a_home_folder_nothing_is_listed) {
  auto system = std::make_shared<FakeMacSystem>();
  // Without a home folder there is no path to try for the denied Desktop, so the refusal stands
  // and the listing isn't attempted.
  system->home_folder.reset();
  system->preflight["kTCCServiceSystemPolicyDesktopFolder"] = 1;
  EXPECT_EQ(MacRules(system).state("files"), State::Denied);
  EXPECT_TRUE(system->listed.empty());
}

struct MediaCase {
  std::string name;
  std::optional<int> answer;
  bool asked;
  // Chooses the path to list: Music/Music when it is a directory, otherwise the Music folder above
  // it.
  bool library_is_directory;
  bool listable;
  State state;
  std::vector<std::string> listed;
};

class MacMediaTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MacMediaTest, falls_back_to_listing_the_music_library) {
  const MediaCase& c = GetParam();
  auto system = std::make_shared<FakeMacSystem>();
  system->preflight["kTCCServiceMediaLibrary"] = c.answer;
  const std::string library = "/Users/ann/Music/Music";
  if (c.library_is_directory) system->directories.insert(library);
  // Both paths become listable together, so the path found in the record was chosen by the
  // directory check and not because the other one failed.
  if (c.listable) {
    system->listable.insert(library);
    system->listable.insert("/Users/ann/Music");
  }
  MacRules rules(system);
  if (c.asked) {
    ASSERT_TRUE(rules.request("media_library").has_value());
  }
  EXPECT_EQ(rules.state("media_library"), c.state);
  // The record isn't cleared after the request here. The one entry expected in "unavailable_asked"
  // therefore also shows that the request itself adds no listing.
  EXPECT_EQ(system->listed, c.listed);
}

// An allowed answer is final even when the library can't be listed. A denied one is tested by
// listing: "denied_listable" ends as Granted and "denied_unlistable" as Denied. With no answer,
// the state is NotDetermined until a request was made, and then the listing decides.
INSTANTIATE_TEST_SUITE_P(
    Rule, MacMediaTest,
    ::testing::Values(
        MediaCase{"allowed", 0, false, true, false, State::Granted, {}},
        MediaCase{
            "denied_listable", 1, false, true, true, State::Granted, {"/Users/ann/Music/Music"}},
        MediaCase{"denied_unlistable", 1, false, false, false, State::Denied, {"/Users/ann/Music"}},
        MediaCase{
            "unavailable_not_asked", std::nullopt, false, true, true, State::NotDetermined, {}},
        MediaCase{"unavailable_asked",
                  std::nullopt,
                  true,
                  false,
                  true,
                  State::Granted,
                  {"/Users/ann/Music"}}),
    [](const auto& param_info) { return param_info.param.name; });

// Checks what a request or reset does to the system by comparing the fake's record of actions, in
// order. The rules object lives through a whole test, so what it remembers of earlier requests
// counts.
class MacRequestTest : public ::testing::Test {
 protected:
  std::vector<std::string> actions() {
    // The copy is made under the fake's lock, so the caller can compare it without holding the
    // lock.
    std::lock_guard lock(system_->mutex);
    return system_->actions;
  }
  // Must be declared before rules_, which is built from it.
  std::shared_ptr<FakeMacSystem> system_ = std::make_shared<FakeMacSystem>();
  MacRules rules_{system_};
};

TEST_F(MacRequestTest, granted_or_restart_required_does_nothing) {
  // This pair of answers gives RestartRequired for the screen. The microphone needs no setup, as
  // the fake starts with it authorized.
  system_->screen_preflight = false;
  system_->preflight["kTCCServiceScreenCapture"] = 0;
  EXPECT_TRUE(rules_.request("screen_recording").has_value());
  EXPECT_TRUE(rules_.request("microphone").has_value());
  EXPECT_TRUE(actions().empty());
}

// The action list has a single entry, so the unknown id was refused before anything was opened.
TEST_F(MacRequestTest, denied_opens_the_pane_and_an_unknown_id_is_refused) {
  system_->microphone = 2;
  EXPECT_TRUE(rules_.request("microphone").has_value());
  EXPECT_EQ(rules_.request("camera").error(), "unknown permission camera");
  EXPECT_EQ(actions(),
            std::vector<std::string>{"start open x-apple.systempreferences:"
                                     "com.apple.preference.security?Privacy_Microphone"});
}

TEST_F(MacRequestTest, a_second_undetermined_prompt_opens_the_pane_until_a_reset) {
  system_->trusted = false;
  system_->screen_preflight = false;
  // The first round shows both prompts. In the second the states are still undetermined, but the
  // rules remember having asked and open the panes instead.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(rules_.request("accessibility").has_value());
    EXPECT_TRUE(rules_.request("screen_recording").has_value());
  }
  // Runs one reset for each of the three folders. It also clears what was remembered for
  // accessibility, although another id was reset, so the next request prompts again.
  EXPECT_TRUE(rules_.reset("files").has_value());
  EXPECT_TRUE(rules_.request("accessibility").has_value());
  const std::string pane = "start open x-apple.systempreferences:com.apple.preference.security?";
  EXPECT_EQ(actions(),
            (std::vector<std::string>{
                "accessibility prompt", "screen prompt", pane + "Privacy_Accessibility",
                pane + "Privacy_ScreenCapture",
                "run /usr/bin/tccutil reset SystemPolicyDesktopFolder io.brisvale.brisvale",
                "run /usr/bin/tccutil reset SystemPolicyDocumentsFolder io.brisvale.brisvale",
                "run /usr/bin/tccutil reset SystemPolicyDownloadsFolder io.brisvale.brisvale",
                "accessibility prompt"}));
}

// For kinds without a prompt call of their own, the request touches the folders: three for files,
// two for the media library. The order of the actions follows the order of the calls.
TEST_F(MacRequestTest, undetermined_requests_prompt_or_touch_by_id) {
  system_->microphone = 0;
  EXPECT_TRUE(rules_.request("microphone").has_value());
  EXPECT_TRUE(rules_.request("files").has_value());
  EXPECT_TRUE(rules_.request("media_library").has_value());
  EXPECT_TRUE(rules_.request("system_audio").has_value());
  system_->notification = 0;
  EXPECT_TRUE(rules_.request("notifications").has_value());
  EXPECT_EQ(actions(),
            (std::vector<std::string>{"microphone prompt", "touch /Users/ann/Desktop",
                                      "touch /Users/ann/Documents", "touch /Users/ann/Downloads",
                                      "touch /Users/ann/Music", "touch /Users/ann/Music/Music",
                                      "audio capture request", "notification request"}));
  // These flags let a later state read list the folders when the preflight has no answer.
  EXPECT_TRUE(rules_.flags().files_asked);
  EXPECT_TRUE(rules_.flags().media_asked);
}

TEST_F(MacRequestTest, a_missing_framework_fails_the_system_audio_request_with_its_text) {
  // The text is passed on unchanged, whereas a pane that can't be started gets a prefix saying
  // what failed.
  system_->audio_request = error("dlopen TCC: image not found");
  EXPECT_EQ(rules_.request("system_audio").error(), "dlopen TCC: image not found");
}

TEST_F(MacRequestTest, the_pane_reports_a_start_failure) {
  // Makes the microphone Denied, so the request goes to the settings pane, whose start is scripted
  // to fail on the next line.
  system_->microphone = 2;
  system_->start_result = error("No such file or directory");
  EXPECT_EQ(rules_.request("microphone").error(),
            "cannot open System Settings: No such file or directory");
}

TEST_F(MacRequestTest, the_notifications_pane_names_the_bundle) {
  // Notifications have a pane of their own, addressed with the bundle id, while the media library
  // is a section of the common privacy pane. An unknown id has no address at all.
  EXPECT_EQ(rules_.settings_address("notifications"),
            "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id="
            "io.brisvale.brisvale");
  EXPECT_EQ(rules_.settings_address("media_library"),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Media");
  EXPECT_EQ(rules_.settings_address("nope"), std::nullopt);
}

struct ResetCase {
  std::string name;
  std::string id;
  // Results for the program runs, handed out in order. With an empty list the runs succeed, as
  // "files_all" shows.
  std::vector<Result<permissions::mac::ProgramRun>> runs;
  std::string failure;  // "" for success
  // Counts attempts, so a program that could not be started still counts as one.
  std::size_t run_count;
};

class MacResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(MacResetTest, resets_each_service_in_order_and_stops_at_the_first_failure) {
  const ResetCase& c = GetParam();
  auto system = std::make_shared<FakeMacSystem>();
  system->runs = c.runs;
  MacRules rules(system);
  const Status done = rules.reset(c.id);
  if (c.failure.empty()) {
    // The streamed error is evaluated just when the expectation fails, so error() isn't called on
    // a successful result.
    EXPECT_TRUE(done.has_value()) << done.error();
  } else {
    EXPECT_EQ(done.error(), c.failure);
  }
  EXPECT_EQ(system->actions.size(), c.run_count);
}

// In "files_second_fails" the first run succeeds and the second returns 1, so the third service is
// left alone and the count is 2. The message uses the program's own output, trimmed of spaces and
// newline, with the invalid byte \xff replaced by the three UTF-8 bytes of the replacement
// character. Notifications and unknown ids are refused before a program is run, hence the count of
// 0.
INSTANTIATE_TEST_SUITE_P(
    Rule, MacResetTest,
    ::testing::Values(
        ResetCase{"files_all", "files", {}, "", 3},
        ResetCase{"files_second_fails",
                  "files",
                  {permissions::mac::ProgramRun{0, "exit status: 0", ""},
                   permissions::mac::ProgramRun{1, "exit status: 1", "  boom \xff\n"}},
                  "tccutil reset SystemPolicyDocumentsFolder failed: boom \xEF\xBF\xBD",
                  2},
        ResetCase{"cannot_start",
                  "microphone",
                  {error("Permission denied")},
                  "cannot run tccutil: Permission denied",
                  1},
        ResetCase{"notifications", "notifications", {}, "notifications can't be reset here", 0},
        ResetCase{"unknown", "camera", {}, "camera can't be reset here", 0}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(MacRequestTest, a_failed_reset_keeps_the_asked_flags) {
  system_->trusted = false;
  ASSERT_TRUE(rules_.request("accessibility").has_value());
  // The one scripted run fails. The flag must survive it, because the system's decision wasn't
  // cleared and another prompt would be no use; the next undetermined request still goes to the
  // pane.
  system_->runs = {permissions::mac::ProgramRun{1, "exit status: 1", "no"}};
  EXPECT_FALSE(rules_.reset("accessibility").has_value());
  EXPECT_TRUE(rules_.flags().accessibility_asked);
}

TEST_F(MacRequestTest, resetting_the_microphone_asks_nothing_and_system_audio_asks_again) {
  // The microphone is undecided, so a request would have prompted. The action list has no
  // microphone prompt after its reset, while the system audio reset is followed by a new capture
  // request.
  system_->microphone = 0;
  EXPECT_TRUE(rules_.reset_and_request("microphone").has_value());
  EXPECT_TRUE(rules_.reset_and_request("system_audio").has_value());
  EXPECT_EQ(actions(), (std::vector<std::string>{
                           "run /usr/bin/tccutil reset Microphone io.brisvale.brisvale",
                           "run /usr/bin/tccutil reset AudioCapture io.brisvale.brisvale",
                           "audio capture request"}));
}

TEST_F(MacRequestTest,
       a_notification_request_outside_a_bundle_is_refused_but_the_state_is_granted) {
  // Without a notification center the state reads Granted, so the program doesn't report a
  // permission it can't ask for as missing. The combined call stops at the refused reset and
  // doesn't reach the request.
  system_->notification_center = false;
  EXPECT_EQ(rules_.state("notifications"), State::Granted);
  EXPECT_EQ(rules_.reset_and_request("notifications").error(), "notifications can't be reset here");
}

struct RevealCase {
  std::string name;
  // Either the path of the executable or the error from looking it up, which reveal_app passes on
  // unchanged.
  Result<std::filesystem::path> exe;
  std::string answer;  // "" for success
  std::vector<std::string> actions;
};

class MacRevealTest : public ::testing::TestWithParam<RevealCase> {};

TEST_P(MacRevealTest, finds_the_bundle_among_the_executables_ancestors) {
  auto system = std::make_shared<FakeMacSystem>();
  system->executable = GetParam().exe;
  const Status done = MacRules(system).reveal_app();
  if (GetParam().answer.empty()) {
    EXPECT_TRUE(done.has_value());
  } else {
    EXPECT_EQ(done.error(), GetParam().answer);
  }
  // Compared for failures as well: their expected list is empty, so nothing may be opened when no
  // bundle is found.
  EXPECT_EQ(system->actions, GetParam().actions);
}

// From .../Contents/MacOS/brisvale the search climbs through MacOS and Contents to the folder
// ending in ".app", and that folder is shown. The ending is matched with its case, so ".APP" isn't
// taken for a bundle and gives the same answer as a plain /usr/bin path.
INSTANTIATE_TEST_SUITE_P(
    Rule, MacRevealTest,
    ::testing::Values(
        RevealCase{"bundle",
                   std::filesystem::path("/Applications/Brisvale.app/Contents/MacOS/brisvale"),
                   "",
                   {"start open -R /Applications/Brisvale.app"}},
        RevealCase{"upper_case",
                   std::filesystem::path("/Apps/Brisvale.APP/Contents/MacOS/b"),
                   "Brisvale is not running from an app bundle",
                   {}},
        RevealCase{"plain",
                   std::filesystem::path("/usr/bin/brisvale"),
                   "Brisvale is not running from an app bundle",
                   {}},
        RevealCase{
            "unknown_exe", error("No such file or directory"), "No such file or directory", {}}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
