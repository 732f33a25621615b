/*
 * Answers what the desktop around the program offers: audio sources, settings entries, a display,
 * names on the session bus and the user's folders. The two audio checks judge a snapshot the
 * caller passes in; the others ask the system again on each call and keep no result. Both bus name
 * checks go through call_bus_daemon(), which blocks until the reply or its timeout, and they read
 * a failed call as "no".
 */
#include "platform/permissions/checks.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <memory>
#include <vector>

#include "core/file_stream.h"

namespace platform::permissions {
namespace {

// One call to the bus daemon with the reply type `reply_type`; null when the
// session bus or the call fails.
GVariant* call_bus_daemon(const char* method, GVariant* parameters, const char* reply_type) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    if (failure != nullptr) g_error_free(failure);
    // New parameters carry a floating reference that the call below would have consumed. Without
    // that call it has to be claimed and dropped here, or the variant would leak.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  // A reply of another type than `reply_type` counts as a failure, so callers can unpack with a
  // matching format string. The caller owns the reply and must unref it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(bus_call_timeout.count()), nullptr, &failure);
  g_object_unref(bus);
  if (failure != nullptr) g_error_free(failure);
  return reply;
}

}  // namespace

Availability microphone_availability(const audio::DeviceSnapshot& devices) {
  if (!devices.known) return Availability::unknown;
  for (const audio::SourceInfo& source : devices.sources) {
    // A monitor source records what an output plays, so it is no microphone. A machine with
    // nothing but monitors ends up as missing.
    if (!source.monitor_of_sink.has_value()) return Availability::available;
  }
  return Availability::missing;
}

// `missing` may be null and is written only when the answer is Availability::missing. No default
// output is reported ahead of an absent monitor.
Availability system_audio_availability(const audio::DeviceSnapshot& devices, std::string* missing) {
  if (!devices.known) return Availability::unknown;
  const audio::SinkInfo* sink = devices.default_sink();
  const char* lacking = nullptr;
  if (sink == nullptr) {
    lacking = "no_output";
  } else if (sink->monitor_source.empty() || devices.source(sink->monitor_source) == nullptr) {
    lacking = "no_monitor";
  }
  if (lacking == nullptr) return Availability::available;
  if (missing != nullptr) *missing = lacking;
  return Availability::missing;
}

// The first entry that is installed wins, so the order of sound_settings_entries is the order of
// preference. Nothing is launched; the name suits launch_entry().
std::optional<std::string> sound_settings() {
  for (const std::string_view id : sound_settings_entries) {
    const std::string name(id);
    GDesktopAppInfo* info = g_desktop_app_info_new(name.c_str());
    if (info == nullptr) continue;
    g_object_unref(info);
    return name;
  }
  return std::nullopt;
}

Status launch_entry(std::string_view desktop_id) {
  const std::string name(desktop_id);
  GDesktopAppInfo* info = g_desktop_app_info_new(name.c_str());
  if (info == nullptr) return error("no application " + name);
  GError* failure = nullptr;
  const gboolean started = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &failure);
  g_object_unref(info);
  if (started != FALSE) return {};
  // The message belongs to `failure`, so it is copied before that is freed.
  std::string text = failure != nullptr ? failure->message : "the launch failed";
  if (failure != nullptr) g_error_free(failure);
  return error(std::move(text));
}

bool display_reachable() {
  // Null picks the display from DISPLAY. xcb_connect returns an object even when it fails, so the
  // error test is the real check and the disconnect is due either way.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

bool bus_name_owned(std::string_view name) {
  const std::string owned_name(name);
  GVariant* reply =
      call_bus_daemon("NameHasOwner", g_variant_new("(s)", owned_name.c_str()), "(b)");
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

bool bus_name_available(std::string_view name) {
  // An owned name settles it with one call. Otherwise a service the bus can start on demand counts
  // as well.
  if (bus_name_owned(name)) return true;
  GVariant* reply = call_bus_daemon("ListActivatableNames", nullptr, "(as)");
  if (reply == nullptr) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  // "&s" lends a pointer into the reply, so comparing has to finish before the unref below.
  const gchar* candidate = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &candidate)) found = name == candidate;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

bool folder_listable(const std::filesystem::path& folder) {
  // Opening tests read access with the process's own rights, which mere existence would not show.
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

std::optional<std::filesystem::path> user_folder(UserFolder folder) {
  return user_folder(folder, core::env::system_env());
}

std::optional<std::filesystem::path> user_folder(UserFolder folder, const core::env::Env& env) {
  const std::optional<std::string> home = env.get("HOME");
  if (!home.has_value() || home->empty()) return std::nullopt;
  std::filesystem::path config_home = *home + "/.config";
  // A relative XDG_CONFIG_HOME is ignored and ~/.config stays in use.
  if (const std::optional<std::string> config = env.get("XDG_CONFIG_HOME");
      config.has_value() && !config->empty() && config->front() == '/') {
    config_home = *config;
  }
  std::string_view key = "XDG_DESKTOP_DIR=";
  switch (folder) {
    case UserFolder::desktop:
      key = "XDG_DESKTOP_DIR=";
      break;
    case UserFolder::documents:
      key = "XDG_DOCUMENTS_DIR=";
      break;
    case UserFolder::download:
      key = "XDG_DOWNLOAD_DIR=";
      break;
    case UserFolder::music:
      key = "XDG_MUSIC_DIR=";
      break;
  }
  core::InFile dirs(config_home / "user-dirs.dirs");
  std::string line;
  // A file that cannot be opened ends the loop at once and leads to the fallback below. The first
  // line that starts with the key decides, even if its value is malformed.
  while (std::getline(dirs, line)) {
    if (!line.starts_with(key)) continue;
    std::string_view value = std::string_view(line).substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    // With HOME=/home/u, the value $HOME/Music drops its first 5 characters and becomes
    // /home/u/Music.
    if (value.starts_with("$HOME"))
      return std::filesystem::path(*home + std::string(value.substr(5)));
    if (value.starts_with("/")) return std::filesystem::path(value);
    return std::nullopt;
  }
  // Without an entry only the desktop has a conventional place.
  if (folder == UserFolder::desktop) return std::filesystem::path(*home) / "Desktop";
  return std::nullopt;
}

}  // namespace platform::permissions
