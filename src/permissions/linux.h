// The permission states on Linux, from real checks (platform/permissions):
//
//   microphone        Granted when the sound server lists an input (a source
//                     that is not a sink's monitor), Denied when it lists none
//   system_audio      Granted when it lists a default output and that output's
//                     monitor, Denied when either is missing
//   screen_recording  Granted when the X11 display is reachable
//   accessibility     Granted when the accessibility bus runs or can be started
//   notifications     Granted when a notification service owns its bus name
//   files             Denied when the Desktop, Documents or Download folder
//                     exists but cannot be listed, else Granted
//   media_library     the same for the Music folder
//
// The two audio states come from the device list the sound server's events keep
// (no stream is opened, no round trip made); while the server has not answered
// since it was last seen they are NotDetermined. An unknown id is Denied.
//
// Linux has no prompts: a request of a Granted or NotDetermined permission
// succeeds with nothing to ask. For a Denied microphone or system audio the
// request opens the desktop's sound settings where one is installed, and
// otherwise answers what is missing. Nothing can be reset: a reset does nothing
// and the request follows (the microphone's answers at once), except for
// notifications, which cannot be reset anywhere.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "permissions/platform.h"

namespace platform::audio {
class AudioServer;
}  // namespace platform::audio

namespace permissions {

// The texts of a Denied audio permission when no sound settings are installed.
inline constexpr std::string_view no_input_text =
    "No input device: the sound server lists no microphone. Connect one, then try again.";
inline constexpr std::string_view no_output_text =
    "No output device: the sound server has no default output whose sound Brisvale could "
    "capture. Connect speakers or headphones, then try again.";
inline constexpr std::string_view no_monitor_text =
    "No monitor of the default output: the sound server offers no way to record what the default "
    "output plays.";
inline constexpr std::string_view no_sound_settings_text =
    "cannot open System Settings: no sound settings application is installed";

struct LinuxPermissionsOptions {
  // The sound server at each check (empty: the process's).
  std::function<std::shared_ptr<platform::audio::AudioServer>()> server;
  // The installed sound settings' desktop entry (empty: the XDG search).
  std::function<std::optional<std::string>()> sound_settings;
  // Starts a desktop entry (empty: through GIO).
  std::function<Status(std::string_view desktop_id)> launch;
};

class LinuxPermissions final : public PermissionPlatform {
 public:
  explicit LinuxPermissions(LinuxPermissionsOptions options = {});

  PermissionState state(std::string_view id) override;
  Status request(std::string_view id) override;
  Status reset_and_request(std::string_view id) override;
  Status open_settings(std::string_view id) override;
  Status reveal_app() override;

 private:
  // Opens the sound settings; nothing when none are installed.
  std::optional<Status> open_sound_settings();
  LinuxPermissionsOptions options_;
};

}  // namespace permissions
