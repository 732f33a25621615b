// Honest Linux checks behind the permission states: whether the machine gives
// this process what each permission stands for. Linux has no privacy database
// and no prompts, so each check looks at the resource itself:
//
//   microphone_usable       a sound-server source that is not a monitor exists and
//                           a record stream on it (the default source first) opens
//   system_audio_usable     the default sink has a monitor source
//   display_reachable       an X11 display (DISPLAY) accepts a connection
//   bus_name_owned          a session-bus name has an owner (the notification
//                           service)
//   bus_name_available      it has an owner or the bus can start one (the
//                           accessibility bus, which desktops start on demand)
//   folder_listable         a folder opens for listing
//   user_folder             an XDG user folder (xdg-user-dirs)
//
// Threads: the checks block (bounded: sound-server round trips, a 1 s bus call)
// and may be called from any thread but a sound-server handler.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "platform/audio/audio_server.h"

namespace platform::permissions {

inline constexpr std::string_view notifications_bus_name = "org.freedesktop.Notifications";
inline constexpr std::string_view accessibility_bus_name = "org.a11y.Bus";
inline constexpr std::chrono::milliseconds bus_call_timeout{1000};

bool microphone_usable(audio::AudioServer& server);
bool system_audio_usable(audio::AudioServer& server);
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
