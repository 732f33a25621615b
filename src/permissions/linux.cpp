/*
 * Answers permission questions on Linux by probing the running desktop at each call, and keeps no
 * answer of its own. state() picks the probe for an id. request() acts only on what state() calls
 * Denied: it sends the audio ids through open_sound_settings() and the others to open_settings(),
 * which has no page for them and returns an error. The three functions in the options stand
 * between the audio paths and the system; the constructor fills in the empty ones, so the methods
 * call them without a check.
 */
#include "permissions/linux.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "logging/logging.h"
#include "platform/audio/audio_server.h"
#include "platform/permissions/checks.h"

namespace permissions {
namespace {

namespace checks = platform::permissions;
using State = PermissionState;
using checks::Availability;

State granted_if(bool usable) { return usable ? State::Granted : State::Denied; }

// Unknown has to stay apart from missing: request() returns at once for NotDetermined, while
// Denied would open the sound settings although the server has merely not answered yet.
State from(Availability availability) {
  switch (availability) {
    case Availability::available:
      return State::Granted;
    case Availability::missing:
      return State::Denied;
    case Availability::unknown:
      return State::NotDetermined;
  }
  return State::NotDetermined;
}

// Denied when a folder exists but cannot be listed; a folder that is not there
// withholds nothing.
template <std::size_t N>
State folders_state(const std::array<checks::UserFolder, N>& folders) {
  for (const checks::UserFolder which : folders) {
    const std::optional<std::filesystem::path> folder = checks::user_folder(which);
    // The overload with an error code keeps a failed lookup from throwing, so state() still gets
    // an answer.
    std::error_code ec;
    if (!folder.has_value() || !std::filesystem::exists(*folder, ec)) continue;
    if (!checks::folder_listable(*folder)) return State::Denied;
  }
  return State::Granted;
}

bool is_audio(std::string_view id) { return id == "microphone" || id == "system_audio"; }

}  // namespace

LinuxPermissions::LinuxPermissions(LinuxPermissionsOptions options) : options_(std::move(options)) {
  // Looks the server up at each call instead of holding one, so a server installed later is used
  // from the next check on.
  if (!options_.server) options_.server = [] { return platform::audio::server(); };
  if (!options_.sound_settings) options_.sound_settings = [] { return checks::sound_settings(); };
  if (!options_.launch)
    options_.launch = [](std::string_view id) { return checks::launch_entry(id); };
}

PermissionState LinuxPermissions::state(std::string_view id) {
  // The snapshot is held only by a temporary, which lives until the whole statement ends; a
  // reference into it must not be kept any longer.
  if (id == "microphone")
    return from(checks::microphone_availability(*options_.server()->devices()));
  if (id == "system_audio") {
    return from(checks::system_audio_availability(*options_.server()->devices()));
  }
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

// Has three outcomes: nullopt lets each caller choose its own text, while a Status, be it success
// or a failed launch, is passed on by the callers unchanged.
std::optional<Status> LinuxPermissions::open_sound_settings() {
  const std::optional<std::string> entry = options_.sound_settings();
  if (!entry.has_value()) return std::nullopt;
  Status launched = options_.launch(*entry);
  if (!launched.has_value()) {
    logging::write("[permissions] opening the sound settings {} failed: {}", *entry,
                   launched.error());
    return error(fmt::format("cannot open System Settings: {}", launched.error()));
  }
  logging::write("[permissions] opened the sound settings {}", *entry);
  return Status{};
}

Status LinuxPermissions::request(std::string_view id) {
  if (!is_known_id(id)) return error(fmt::format("unknown permission {}", id));
  const State now = state(id);
  if (now != State::Denied) return {};
  if (!is_audio(id)) return open_settings(id);
  if (std::optional<Status> opened = open_sound_settings()) return *opened;
  if (id == "microphone") return error(std::string(no_input_text));
  // The check runs again just to learn its reason. It reads the devices afresh, so they may have
  // changed since state() looked; every reason but "no_monitor" gives the text about the missing
  // output.
  std::string missing;
  (void)checks::system_audio_availability(*options_.server()->devices(), &missing);
  return error(std::string(missing == "no_monitor" ? no_monitor_text : no_output_text));
}

Status LinuxPermissions::reset_and_request(std::string_view id) {
  if (id == "notifications" || !is_known_id(id)) {
    return error(fmt::format("{} can't be reset here", id));
  }
  // Linux keeps no decision to reset: nothing is undone.
  if (id == "microphone") return {};
  return request(id);
}

Status LinuxPermissions::open_settings(std::string_view id) {
  if (!is_known_id(id)) return error(fmt::format("unknown permission {}", id));
  // The state is not consulted here, so unlike request() this opens the sound settings for a
  // Granted id too.
  if (is_audio(id)) {
    if (std::optional<Status> opened = open_sound_settings()) return *opened;
    return error(std::string(no_sound_settings_text));
  }
  return error(fmt::format("cannot open System Settings: {} has no settings page on Linux", id));
}

Status LinuxPermissions::reveal_app() {
  return error("Brisvale is not running from an app bundle");
}

}  // namespace permissions
