// The permission states on Linux, from real checks (platform/permissions):
//
//   microphone        Granted when a sound-server source can be recorded from
//   system_audio      Granted when the default sink has a monitor source
//   screen_recording  Granted when the X11 display is reachable
//   accessibility     Granted when the accessibility bus runs or can be started
//   notifications     Granted when a notification service owns its bus name
//   files             Denied when the Desktop, Documents or Download folder
//                     exists but cannot be listed, else Granted
//   media_library     the same for the Music folder
//
// Everything else is Denied; Linux has no undetermined state and no prompt, so a
// request of a Granted permission succeeds, and of a Denied one answers that
// there is no settings page to open; nothing can be reset.
#pragma once
#include <functional>
#include <memory>

#include "permissions/platform.h"

namespace platform::audio {
class AudioServer;
}  // namespace platform::audio

namespace permissions {

class LinuxPermissions final : public PermissionPlatform {
 public:
  // `server` gives the sound server at each check (default: the process's).
  explicit LinuxPermissions(
      std::function<std::shared_ptr<platform::audio::AudioServer>()> server = {});

  PermissionState state(std::string_view id) override;
  Status request(std::string_view id) override;
  Status reset_and_request(std::string_view id) override;
  Status open_settings(std::string_view id) override;
  Status reveal_app() override;

 private:
  std::function<std::shared_ptr<platform::audio::AudioServer>()> server_;
};

}  // namespace permissions
