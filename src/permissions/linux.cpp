#include "permissions/linux.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "platform/audio/audio_server.h"
#include "platform/permissions/checks.h"

namespace permissions {
namespace {

namespace checks = platform::permissions;
using State = PermissionState;

State granted_if(bool usable) { return usable ? State::Granted : State::Denied; }

// Denied when a folder exists but cannot be listed; a folder that is not there
// withholds nothing.
template <std::size_t N>
State folders_state(const std::array<checks::UserFolder, N>& folders) {
  for (const checks::UserFolder which : folders) {
    const std::optional<std::filesystem::path> folder = checks::user_folder(which);
    std::error_code ec;
    if (!folder.has_value() || !std::filesystem::exists(*folder, ec)) continue;
    if (!checks::folder_listable(*folder)) return State::Denied;
  }
  return State::Granted;
}

}  // namespace

LinuxPermissions::LinuxPermissions(
    std::function<std::shared_ptr<platform::audio::AudioServer>()> server)
    : server_(server ? std::move(server) : [] { return platform::audio::server(); }) {}

PermissionState LinuxPermissions::state(std::string_view id) {
  if (id == "microphone") return granted_if(checks::microphone_usable(*server_()));
  if (id == "system_audio") return granted_if(checks::system_audio_usable(*server_()));
  if (id == "screen_recording") return granted_if(checks::display_reachable());
  if (id == "accessibility") {
    return granted_if(checks::bus_name_available(checks::accessibility_bus_name));
  }
  if (id == "notifications") {
    return granted_if(checks::bus_name_owned(checks::notifications_bus_name));
  }
  if (id == "files") {
    return folders_state(std::array{checks::UserFolder::desktop, checks::UserFolder::documents,
                                    checks::UserFolder::download});
  }
  if (id == "media_library") return folders_state(std::array{checks::UserFolder::music});
  return State::Denied;
}

Status LinuxPermissions::request(std::string_view id) {
  if (state(id) == State::Granted) return {};
  return open_settings(id);
}

Status LinuxPermissions::reset_and_request(std::string_view id) {
  return error(fmt::format("{} can't be reset here", id));
}

Status LinuxPermissions::open_settings(std::string_view id) {
  if (!is_known_id(id)) return error(fmt::format("unknown permission {}", id));
  return error(fmt::format("cannot open System Settings: {} has no settings page on Linux", id));
}

Status LinuxPermissions::reveal_app() {
  return error("Brisvale is not running from an app bundle");
}

}  // namespace permissions
