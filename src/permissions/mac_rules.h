// The macOS permission rules, run on a MacSystem that gives the raw answers of
// the system (privacy-database preflights, framework statuses, folder listings,
// prompts, programs). The rules are the product's own model of the seven
// permissions: how each state is read, what a request does for each state, the
// System Settings pane of each id, the tccutil resets, the reveal of the
// application bundle and the four "asked" flags of this process.
//
// Threads: one MacRules may be used from several threads; the flags are
// atomics, set with a swap where two requests may race (only the first prompts).
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "permissions/platform.h"

namespace permissions::mac {

inline constexpr std::chrono::seconds notification_settings_wait{3};
inline constexpr std::chrono::seconds system_prompt_wait{120};
inline constexpr std::string_view settings_prefix =
    "x-apple.systempreferences:com.apple.preference.security?";

// What one finished program run left.
struct ProgramRun {
  int exit_status = 0;       // 0 for success
  std::string status_text;   // the exit status as the platform prints it
  std::string error_output;  // its standard error, raw bytes
};

class MacSystem {
 public:
  virtual ~MacSystem() = default;
  // The privacy database's answer for a service (0 allowed, 1 denied, other:
  // undetermined); none when the preflight is unavailable.
  virtual std::optional<int> tcc_preflight(std::string_view service) = 0;
  // AVFoundation's audio authorization status; none when the class is missing.
  virtual std::optional<long> microphone_status() = 0;
  virtual bool screen_capture_preflight() = 0;
  virtual bool accessibility_trusted() = 0;
  // Whether a notification center exists (needs a bundle identifier).
  virtual bool has_notification_center() = 0;
  // The notification settings' authorization status, waiting at most `wait`;
  // none when no answer came in time.
  virtual std::optional<long> notification_status(std::chrono::milliseconds wait) = 0;
  virtual std::optional<std::filesystem::path> home() = 0;
  virtual bool is_directory(const std::filesystem::path& path) = 0;
  // Opens the folder for listing.
  virtual bool can_list(const std::filesystem::path& path) = 0;
  // Opens the folder for listing and reads its first entry; errors are ignored.
  virtual void touch(const std::filesystem::path& path) = 0;
  virtual void request_microphone() = 0;
  virtual void prompt_accessibility() = 0;
  virtual void request_screen_capture() = 0;
  // TCCAccessRequest for the audio capture service, waiting at most `wait` for
  // its completion; the loader's error text when the framework or symbol is missing.
  virtual Status request_audio_capture(std::chrono::milliseconds wait) = 0;
  // The notification authorization request (options 7), waiting at most `wait`.
  virtual void request_notifications(std::chrono::milliseconds wait) = 0;
  // Starts a program found on the search path without waiting; the system's
  // error text when it cannot start.
  virtual Status start_program(const std::string& program,
                               const std::vector<std::string>& args) = 0;
  // Runs a program to its end; the system's error text when it cannot start.
  virtual Result<ProgramRun> run_program(const std::string& program,
                                         const std::vector<std::string>& args) = 0;
  // The running executable's path; the system's error text when unknown.
  virtual Result<std::filesystem::path> executable_path() = 0;
  virtual std::string bundle_identifier() = 0;
};

struct Flags {
  std::atomic<bool> files_asked{false};
  std::atomic<bool> media_asked{false};
  std::atomic<bool> screen_asked{false};
  std::atomic<bool> accessibility_asked{false};
};

class MacRules final : public PermissionPlatform {
 public:
  explicit MacRules(std::shared_ptr<MacSystem> system);

  PermissionState state(std::string_view id) override;
  Status request(std::string_view id) override;
  Status reset_and_request(std::string_view id) override;
  Status open_settings(std::string_view id) override;
  Status reveal_app() override;

  // The tccutil resets of one id, stopping at the first failure; success clears
  // the screen and accessibility flags.
  Status reset(std::string_view id);
  // The System Settings address of an id; none outside the seven.
  std::optional<std::string> settings_address(std::string_view id);

  const Flags& flags() const { return flags_; }

 private:
  PermissionState microphone();
  PermissionState preflight_state(std::string_view service, PermissionState on_allowed);
  PermissionState notifications();
  PermissionState files();
  PermissionState media_library();
  std::optional<std::filesystem::path> known_folder(std::string_view name);

  std::shared_ptr<MacSystem> system_;
  Flags flags_;
};

}  // namespace permissions::mac
