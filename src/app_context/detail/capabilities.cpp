// Every window grant of plugin commands lives in this file: the permission
// catalogue (which commands each plugin has and which of them its "default" set
// holds) and the grant sets by window label.
//
// Permission names: "<plugin key>:default" is the plugin's default set;
// "<plugin key>:allow-<command with '-' for '_'>" is one command; "core:default"
// stands for the default sets of the nine core plugins. Command keys are
// "plugin:" + plugin + "|" + command; a core plugin key "core:<name>" has the
// plugin name <name>.
#include "app_context/detail/capabilities.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <utility>

namespace app_context::detail {

namespace {

using Names = std::span<const std::string_view>;

struct PluginPermissions {
  std::string_view key;     // "core:window", "dialog"
  std::string_view plugin;  // "window", "dialog"
  Names commands;           // every command the plugin has
  Names default_set;        // the commands of "<key>:default"
};

// ---- Catalogue -------------------------------------------------------------------

constexpr std::string_view app_commands[] = {
    "bundle_type",     "identifier",        "name",   "register_listener",
    "remove_listener", "framework_version", "version"};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view menu_commands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};

constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};

constexpr std::string_view resources_commands[] = {"close"};

constexpr std::string_view tray_commands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};

constexpr std::string_view webview_commands[] = {"get_all_webviews", "internal_toggle_devtools",
                                                 "webview_position", "webview_size"};

constexpr std::string_view window_commands[] = {"available_monitors",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "scale_factor",
                                                "set_background_color",
                                                "set_focus",
                                                "set_fullscreen",
                                                "set_maximizable",
                                                "set_position",
                                                "set_resizable",
                                                "set_size",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "unmaximize",
                                                "unminimize"};

// The window plugin's default set reads the window's state; every change is a
// permission of its own.
constexpr std::string_view window_default[] = {"available_monitors",
                                               "current_monitor",
                                               "cursor_position",
                                               "get_all_windows",
                                               "inner_position",
                                               "inner_size",
                                               "internal_toggle_maximize",
                                               "is_always_on_top",
                                               "is_closable",
                                               "is_decorated",
                                               "is_enabled",
                                               "is_focused",
                                               "is_fullscreen",
                                               "is_maximizable",
                                               "is_maximized",
                                               "is_minimizable",
                                               "is_minimized",
                                               "is_resizable",
                                               "is_visible",
                                               "monitor_from_point",
                                               "outer_position",
                                               "outer_size",
                                               "primary_monitor",
                                               "scale_factor",
                                               "theme",
                                               "title"};

constexpr std::string_view autostart_commands[] = {"disable", "enable", "is_enabled"};

constexpr std::string_view deep_link_commands[] = {"get_current"};

constexpr std::string_view dialog_commands[] = {"ask", "confirm", "message", "open", "save"};

constexpr std::string_view global_shortcut_commands[] = {
    "is_registered", "register", "register_all", "unregister", "unregister_all"};

// In this order the fetch commands get their scope numbers 1 to 5.
constexpr std::string_view http_commands[] = {"fetch", "fetch_cancel", "fetch_send",
                                              "fetch_read_body", "fetch_cancel_body"};

constexpr std::string_view macos_permissions_commands[] = {
    "check_accessibility_permission",    "request_accessibility_permission",
    "check_camera_permission",           "request_camera_permission",
    "check_full_disk_access_permission", "request_full_disk_access_permission",
    "check_input_monitoring_permission", "request_input_monitoring_permission",
    "check_microphone_permission",       "request_microphone_permission",
    "check_screen_recording_permission", "request_screen_recording_permission"};

constexpr std::string_view notification_commands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};

constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// Opening a local path is left out of the default set: pages open web
// addresses and show items in their folder.
constexpr std::string_view opener_default[] = {"open_url", "reveal_item_in_dir"};

constexpr std::string_view sql_commands[] = {"close", "execute", "load", "select"};
// Pages may read a database through the plugin but not change it.
constexpr std::string_view sql_default[] = {"close", "load", "select"};

constexpr PluginPermissions catalogue[] = {
    {"core:app", "app", app_commands, app_commands},
    {"core:event", "event", event_commands, event_commands},
    {"core:image", "image", image_commands, image_commands},
    {"core:menu", "menu", menu_commands, menu_commands},
    {"core:path", "path", path_commands, path_commands},
    {"core:resources", "resources", resources_commands, resources_commands},
    {"core:tray", "tray", tray_commands, tray_commands},
    {"core:webview", "webview", webview_commands, webview_commands},
    {"core:window", "window", window_commands, window_default},
    {"autostart", "autostart", autostart_commands, autostart_commands},
    {"deep-link", "deep-link", deep_link_commands, deep_link_commands},
    {"dialog", "dialog", dialog_commands, dialog_commands},
    {"global-shortcut", "global-shortcut", global_shortcut_commands, {}},
    {"http", "http", http_commands, http_commands},
    {"macos-permissions", "macos-permissions", macos_permissions_commands,
     macos_permissions_commands},
    {"notification", "notification", notification_commands, notification_commands},
    {"opener", "opener", opener_commands, opener_default},
    {"sql", "sql", sql_commands, sql_default},
};

constexpr std::string_view core_default_sets[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// ---- Grant sets ------------------------------------------------------------------

struct Permission {
  std::string_view name;
  bool fetch_scope = false;  // each command gets a copy of the fetch scope
};

struct GrantSet {
  std::string_view name;
  Names windows;
  std::span<const Permission> permissions;
};

constexpr std::string_view full_windows[] = {"dashboard", "main", "summary"};
constexpr Permission full_permissions[] = {
    {"core:default"},
    {"core:window:allow-destroy"},
    {"core:window:allow-hide"},
    {"core:window:allow-show"},
    {"core:window:allow-set-focus"},
    {"core:window:allow-set-fullscreen"},
    {"core:window:allow-set-maximizable"},
    {"core:window:allow-set-position"},
    {"core:window:allow-set-resizable"},
    {"core:window:allow-set-size"},
    {"core:window:allow-start-dragging"},
    // The summary window's title bar minimizes the window and resizes it from its edges.
    {"core:window:allow-minimize"},
    {"core:window:allow-start-resize-dragging"},
    {"core:window:allow-unmaximize"},
    {"core:window:allow-unminimize"},
    {"core:window:allow-set-background-color"},
    {"autostart:default"},
    {"deep-link:default"},
    {"dialog:default"},
    {"dialog:allow-open"},
    {"global-shortcut:allow-is-registered"},
    {"global-shortcut:allow-register"},
    {"global-shortcut:allow-unregister"},
    {"http:default", true},
    {"macos-permissions:default"},
    {"notification:default"},
    {"notification:allow-is-permission-granted"},
    {"notification:allow-request-permission"},
    {"notification:allow-notify"},
    {"notification:allow-register-action-types"},
    {"opener:default"},
    {"sql:default"},
};

constexpr std::string_view notice_windows[] = {"mcp-notice"};
constexpr Permission notice_permissions[] = {{"core:event:default"}};

constexpr std::string_view banner_windows[] = {"meeting-banner"};
constexpr Permission banner_permissions[] = {{"core:event:default"},
                                             {"core:window:allow-set-background-color"}};

// Windows under any other label (capture overlays, the in-app browser's windows
// and tabs) hold no grant.
constexpr GrantSet grant_sets[] = {
    {"interface-windows", full_windows, full_permissions},
    {"mcp-notice", notice_windows, notice_permissions},
    {"meeting-banner", banner_windows, banner_permissions},
};

constexpr std::string_view acl_refusal_prefix = "Command ";
constexpr std::string_view acl_refusal_suffix = " not allowed by ACL";
constexpr std::string_view scope_refusal = "url not allowed on the configured scope: ";

// ---- Resolution ------------------------------------------------------------------

const PluginPermissions* find_plugin(std::string_view key) {
  for (const PluginPermissions& p : catalogue) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The (plugin, command) pairs a permission name stands for.
std::vector<std::pair<std::string_view, std::string_view>> expand(std::string_view permission) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (permission == "core:default") {
    for (std::string_view set : core_default_sets) {
      auto part = expand(set);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }
  const std::size_t colon = permission.rfind(':');
  assert(colon != std::string_view::npos);
  const PluginPermissions* plugin = find_plugin(permission.substr(0, colon));
  assert(plugin != nullptr && "a grant names an unknown plugin");
  if (plugin == nullptr) return out;
  const std::string_view name = permission.substr(colon + 1);
  if (name == "default") {
    for (std::string_view command : plugin->default_set) out.emplace_back(plugin->plugin, command);
    return out;
  }
  assert(name.starts_with("allow-"));
  std::string command(name.substr(6));
  std::ranges::replace(command, '-', '_');
  const auto it = std::ranges::find(plugin->commands, command);
  assert(it != plugin->commands.end() && "a grant names an unknown command");
  if (it != plugin->commands.end()) out.emplace_back(plugin->plugin, *it);
  return out;
}

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key += plugin;
  key += '|';
  key += command;
  return key;
}

std::string_view plugin_of(std::string_view key) {
  key.remove_prefix(std::min(key.size(), std::string_view("plugin:").size()));
  return key.substr(0, key.find('|'));
}

bool holds(const std::vector<std::string>& labels, std::string_view label) {
  return !label.empty() && std::ranges::find(labels, label) != labels.end();
}

}  // namespace

Authority resolve_grants() {
  Authority authority;
  authority.global_scopes.emplace("opener", opener_scope());
  for (const GrantSet& set : grant_sets) {
    for (const Permission& permission : set.permissions) {
      for (const auto& [plugin, command] : expand(permission.name)) {
        GrantEntry entry;
        entry.windows.assign(set.windows.begin(), set.windows.end());
        if (permission.fetch_scope) {
          authority.command_scopes.push_back(fetch_scope());
          entry.scope = static_cast<std::uint32_t>(authority.command_scopes.size());
        }
        authority.commands[command_key(plugin, command)].push_back(std::move(entry));
      }
    }
  }
  return authority;
}

Result<Grant> check_access(const Authority& authority, std::string_view command_key,
                           const Caller& caller) {
  auto refused = [&] {
    std::string text(acl_refusal_prefix);
    text += command_key;
    text += acl_refusal_suffix;
    return error(std::move(text));
  };
  if (std::ranges::find(authority.denied, command_key) != authority.denied.end()) return refused();
  const auto it = authority.commands.find(command_key);
  if (it == authority.commands.end() || !caller.local_page) return refused();
  for (const GrantEntry& entry : it->second) {
    if (holds(entry.windows, caller.window_label) || holds(entry.webviews, caller.webview_label))
      return Grant{std::string(plugin_of(command_key)), entry.scope};
  }
  return refused();
}

Status check_url(const Authority& authority, const Grant& grant, std::string_view url) {
  bool allowed = true;
  if (grant.scope) {
    const std::uint32_t n = *grant.scope;
    allowed = n >= 1 && n <= authority.command_scopes.size() &&
              url_in_scope(authority.command_scopes[n - 1], url);
  }
  if (const auto global = authority.global_scopes.find(grant.plugin);
      allowed && global != authority.global_scopes.end()) {
    allowed = url_in_scope(global->second, url);
  }
  if (allowed) return {};
  std::string text(scope_refusal);
  text += url;
  return error(std::move(text));
}

}  // namespace app_context::detail
