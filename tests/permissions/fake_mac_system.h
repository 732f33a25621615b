// A scripted MacSystem: each answer is a field the test sets, and every prompt,
// touched folder and program run is recorded in order.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "permissions/mac_rules.h"

namespace permissions_test {

// Questions are answered straight from the fields, while requests, touches and program runs go
// through record(). Only record() takes the mutex, so set the fields before other threads start
// using the object.
class FakeMacSystem final : public permissions::mac::MacSystem {
 public:
  // An entry for the service wins even when it holds no value: a stored nullopt is returned as it
  // is, and unavailable_default applies only to services that have no entry.
  std::optional<int> tcc_preflight(std::string_view service) override {
    const auto found = preflight.find(std::string(service));
    if (found == preflight.end()) return unavailable_default;
    return found->second;
  }
  std::optional<long> microphone_status() override { return microphone; }
  bool screen_capture_preflight() override { return screen_preflight; }
  bool accessibility_trusted() override { return trusted; }
  bool has_notification_center() override { return notification_center; }
  // Returns at once and keeps the time limit it was given, so a test can check the limit without
  // waiting for it.
  std::optional<long> notification_status(std::chrono::milliseconds wait) override {
    waited = wait;
    return notification;
  }
  std::optional<std::filesystem::path> home() override { return home_folder; }
  // Compares the path's text exactly, without touching the disk: "/a/" doesn't match a stored
  // "/a".
  bool is_directory(const std::filesystem::path& path) override {
    return directories.contains(path.string());
  }
  // The path is noted before the answer is chosen, so refused folders appear in `listed` too. This
  // list is separate from `actions` and isn't locked.
  bool can_list(const std::filesystem::path& path) override {
    listed.push_back(path.string());
    return listable.contains(path.string());
  }
  void touch(const std::filesystem::path& path) override { record("touch " + path.string()); }
  void request_microphone() override { record("microphone prompt"); }
  void prompt_accessibility() override { record("accessibility prompt"); }
  void request_screen_capture() override { record("screen prompt"); }
  Status request_audio_capture(std::chrono::milliseconds) override {
    record("audio capture request");
    return audio_request;
  }
  void request_notifications(std::chrono::milliseconds) override { record("notification request"); }
  Status start_program(const std::string& program, const std::vector<std::string>& args) override {
    // The arguments are joined with single spaces, so "open" with "-a" and "X" becomes "start open
    // -a X". An argument that itself contains a space can't be told from two.
    std::string line = "start " + program;
    for (const std::string& a : args) line += " " + a;
    record(line);
    return start_result;
  }
  Result<permissions::mac::ProgramRun> run_program(const std::string& program,
                                                   const std::vector<std::string>& args) override {
    std::string line = "run " + program;
    for (const std::string& a : args) line += " " + a;
    record(line);
    // Scripted results are used up from the front, one a call. With two in `runs`, the third call,
    // like any call when none were set, reports exit code 0 and empty output.
    if (runs.empty()) return permissions::mac::ProgramRun{0, "exit status: 0", ""};
    Result<permissions::mac::ProgramRun> next = runs.front();
    runs.erase(runs.begin());
    return next;
  }
  Result<std::filesystem::path> executable_path() override { return executable; }
  std::string bundle_identifier() override { return "io.brisvale.brisvale"; }

  void record(std::string line) {
    std::lock_guard lock(mutex);
    actions.push_back(std::move(line));
  }

  std::map<std::string, std::optional<int>> preflight;
  std::optional<int> unavailable_default;
  std::optional<long> microphone = 3;
  bool screen_preflight = true;
  bool trusted = true;
  bool notification_center = true;
  std::optional<long> notification = 2;
  // Empty until notification_status is called, which tells "not asked" from "asked with a zero
  // wait".
  std::optional<std::chrono::milliseconds> waited;
  std::optional<std::filesystem::path> home_folder = std::filesystem::path("/Users/ann");
  // Both sets start empty, so no path is a directory or can be listed until a test adds it.
  std::set<std::string> directories;
  std::set<std::string> listable;
  std::vector<std::string> listed;
  Status audio_request;
  Status start_result;
  std::vector<Result<permissions::mac::ProgramRun>> runs;
  Result<std::filesystem::path> executable = std::filesystem::path("/usr/bin/brisvale");
  std::mutex mutex;
  // A test that reads this while other threads may still be recording has to hold the mutex.
  std::vector<std::string> actions;  // guarded by mutex
};

}  // namespace permissions_test
