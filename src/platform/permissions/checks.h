// Honest Linux checks behind the permission states: whether the machine gives
// this process what each permission stands for. Linux has no privacy database
// and no prompts, so each check looks at the resource itself:
//
//   microphone_availability    the sound server lists a source that is not a
//                              sink's monitor
//   system_audio_availability  it lists a default sink and that sink's monitor
//                              (both read from the device snapshot its events
//                              keep, no stream is opened, no round trip made)
//   sound_settings             the desktop's sound settings application, when
//                              one is installed (its desktop entry)
//   launch_entry               starts a desktop entry through GIO
//   display_reachable       an X11 display (DISPLAY) accepts a connection
//   bus_name_owned          a session-bus name has an owner (the notification
//                           service)
//   bus_name_available      it has an owner or the bus can start one (the
//                           accessibility bus, which desktops start on demand)
//   folder_listable         a folder opens for listing
//   user_folder             an XDG user folder (xdg-user-dirs)
//
// Threads: the bus, display and folder checks block (bounded: a 1 s bus call);
// the audio ones never wait. Any thread but a sound-server handler.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "platform/audio/audio_server.h"

namespace platform::permissions {

inline constexpr std::string_view notifications_bus_name = "org.freedesktop.Notifications";
inline constexpr std::string_view accessibility_bus_name = "org.a11y.Bus";
inline constexpr std::chrono::milliseconds bus_call_timeout{1000};

// What the device list says: available, missing (the snapshot is known and
// lacks it), or unknown (the server has not answered since it was last seen).
enum class Availability : std::uint8_t { available, missing, unknown };

Availability microphone_availability(const audio::DeviceSnapshot& devices);
// `missing` also names what is missing: "no_output" (no default sink listed)
// or "no_monitor" (the default sink's monitor is not listed).
Availability system_audio_availability(const audio::DeviceSnapshot& devices,
                                       std::string* missing = nullptr);

// The desktop ids looked for, best first: GNOME's and KDE's sound panels, then
// the stand-alone volume controls.
inline constexpr std::string_view sound_settings_entries[] = {
    "gnome-sound-panel.desktop",   "kcm_pulseaudio.desktop", "org.pulseaudio.pavucontrol.desktop",
    "pavucontrol.desktop",         "pavucontrol-qt.desktop", "cinnamon-settings-sound.desktop",
    "mate-volume-control.desktop",
};
// The first of them installed in the XDG application folders, or nothing.
std::optional<std::string> sound_settings();
// Starts the application of an installed desktop entry, without waiting for it.
// Errors: "no application {id}", or GIO's text of the failed launch.
Status launch_entry(std::string_view desktop_id);
bool display_reachable();
bool bus_name_owned(std::string_view name);
bool bus_name_available(std::string_view name);
bool folder_listable(const std::filesystem::path& folder);

enum class UserFolder : std::uint8_t { desktop, documents, download, music };
// From "user-dirs.dirs" in the config folder ($XDG_CONFIG_HOME, else
// $HOME/.config), read at each call; a folder without an entry has none, but the
// desktop, which is $HOME/Desktop.
std::optional<std::filesystem::path> user_folder(UserFolder folder);
std::optional<std::filesystem::path> user_folder(UserFolder folder, const core::env::Env& env);

}  // namespace platform::permissions
