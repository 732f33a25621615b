#include "platform/permissions/checks.h"

#include <dirent.h>
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace platform::permissions {
namespace {

class DiscardBlocks final : public audio::RecordHandler {
 public:
  void on_block(const audio::RecordBlock&) noexcept override {}
  void on_ended(std::string_view) noexcept override {}
};

bool opens(audio::AudioServer& server, const audio::SourceInfo& source) {
  audio::RecordOptions options;
  options.source = source.name;
  options.rate = source.rate;
  options.channels = source.channels;
  options.stream_name = "Brisvale microphone check";
  return server.record(options, std::make_shared<DiscardBlocks>()).has_value();
}

}  // namespace

bool microphone_usable(audio::AudioServer& server) {
  Result<std::vector<audio::SourceInfo>> sources = server.list_sources();
  if (!sources.has_value()) return false;
  std::vector<const audio::SourceInfo*> inputs;
  const Result<audio::ServerInfo> info = server.server_info();
  for (const audio::SourceInfo& source : *sources) {
    if (source.monitor_of_sink.has_value()) continue;
    const bool is_default = info.has_value() && source.name == info->default_source;
    inputs.insert(is_default ? inputs.begin() : inputs.end(), &source);
  }
  for (const audio::SourceInfo* source : inputs) {
    if (opens(server, *source)) return true;
  }
  return false;
}

bool system_audio_usable(audio::AudioServer& server) {
  Result<audio::SinkInfo> sink = audio::default_sink(server);
  if (!sink.has_value() || sink->monitor_source.empty()) return false;
  return server.source_by_name(sink->monitor_source).has_value();
}

bool display_reachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

bool bus_name_owned(std::string_view name) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  const std::string owned_name(name);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", owned_name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(bus_call_timeout.count()), nullptr, &failure);
  g_object_unref(bus);
  if (reply == nullptr) {
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

bool folder_listable(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

std::optional<std::filesystem::path> user_folder(UserFolder folder) {
  GUserDirectory which = G_USER_DIRECTORY_DESKTOP;
  switch (folder) {
    case UserFolder::desktop:
      which = G_USER_DIRECTORY_DESKTOP;
      break;
    case UserFolder::documents:
      which = G_USER_DIRECTORY_DOCUMENTS;
      break;
    case UserFolder::download:
      which = G_USER_DIRECTORY_DOWNLOAD;
      break;
    case UserFolder::music:
      which = G_USER_DIRECTORY_MUSIC;
      break;
  }
  const gchar* path = g_get_user_special_dir(which);
  if (path == nullptr) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace platform::permissions
