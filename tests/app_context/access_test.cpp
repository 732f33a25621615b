// The access check of plugin commands (window label x command key -> the grant or
// the refusal text) and the URL scopes of granted HTTP and opener calls.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/context.h"

namespace {

using app_context::Caller;
using app_context::Grant;

// Generated on the first call and then shared by the tests of this file. They reach it only
// through a const reference, so no test can change what another one sees, and their order does not
// matter.
const app_context::Context& context() {
  static const app_context::Context made = app_context::generate();
  return made;
}

// The key is repeated exactly as it was asked for, including stray blanks or capitals. Tests
// compare the whole string, so a change of wording in the access check has to be made here too.
std::string refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// Every plugin command the three full interface windows may call, by plugin.
const std::map<std::string, std::vector<std::string>>& full_grants() {
  // The outer key is the plugin part of a command key and each list entry the command part. Adding
  // or removing an entry changes the total asserted in the first test below, and also what the
  // label test expects to be refused for the lesser windows.
  static const std::map<std::string, std::vector<std::string>> grants = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "framework_version", "version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"macos-permissions",
       {"check_accessibility_permission", "request_accessibility_permission",
        "check_camera_permission", "request_camera_permission", "check_full_disk_access_permission",
        "request_full_disk_access_permission", "check_input_monitoring_permission",
        "request_input_monitoring_permission", "check_microphone_permission",
        "request_microphone_permission", "check_screen_recording_permission",
        "request_screen_recording_permission"}},
      {"menu",
       {"append",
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
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"sql", {"close", "load", "select"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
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
        "unminimize"}},
  };
  return grants;
}

std::vector<std::string> all_granted_keys() {
  std::vector<std::string> keys;
  for (const auto& [plugin, commands] : full_grants()) {
    // Joins the two parts into the form the access check takes: plugin "sql" with command "select"
    // becomes "plugin:sql|select".
    for (const std::string& command : commands) keys.push_back("plugin:" + plugin + "|" + command);
  }
  return keys;
}

// What each window label other than the three full windows may call.
const std::set<std::string> event_keys = {"plugin:event|emit", "plugin:event|emit_to",
                                          "plugin:event|listen", "plugin:event|unlisten"};

// Works on a copy, so event_keys itself stays at four entries and the banner ends up with five.
// Both sets must remain subsets of the full table, because the label test walks only the keys of
// that table.
std::set<std::string> banner_keys() {
  std::set<std::string> keys = event_keys;
  keys.insert("plugin:window|set_background_color");
  return keys;
}

TEST(AccessCheck, the_full_windows_hold_exactly_the_granted_table) {
  const std::vector<std::string> keys = all_granted_keys();
  // The loop below can only check keys that are listed, so an entry dropped from the table by
  // mistake would go unnoticed without this count. With three windows it makes 3 x 153 = 459
  // checks.
  ASSERT_EQ(keys.size(), 153u);  // the resolved table's size
  for (const char* window : {"dashboard", "main", "summary"}) {
    for (const std::string& key : keys) {
      // Window and webview carry the same label here; the test on local pages further down is the
      // one that tells the two apart.
      const auto result = context().check_access(
          key, {.window_label = window, .webview_label = window, .local_page = true});
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a grant.
      EXPECT_TRUE(result.has_value()) << window << " " << key << ": " << result.error();
    }
  }
}

TEST(AccessCheck, window_label_by_key) {
  const std::vector<std::string> keys = all_granted_keys();
  // Labels with no grant at all, including near misses of the granted ones.
  const std::vector<std::string> nothing = {"capture-overlay-0",
                                            "capture-overlay-1",
                                            "lumivar-web-host",
                                            "lumivar-web-tab-1",
                                            "lumivar-web-popup-3",
                                            "Main",
                                            "main ",
                                            "summary-2",
                                            "",
                                            "*"};
  struct Case {
    std::string window;
    std::set<std::string> allowed;
  };
  // Two windows with partial grants, then the ten labels above with an empty set: 12 windows x 153
  // keys = 1836 checks.
  std::vector<Case> cases = {{"mcp-notice", event_keys}, {"meeting-banner", banner_keys()}};
  // "Main" and "main " show that labels are compared exactly, by case and by trailing blank, and
  // "*" that a caller's label is not taken as a pattern.
  for (const std::string& label : nothing) cases.push_back({label, {}});

  for (const Case& c : cases) {
    for (const std::string& key : keys) {
      const auto result = context().check_access(
          key, {.window_label = c.window, .webview_label = c.window, .local_page = true});
      // Testing both branches catches a missing grant as well as a surplus one. For "mcp-notice",
      // 4 keys must be granted and the other 149 refused; for "meeting-banner" it is 5 and 148.
      if (c.allowed.contains(key)) {
        EXPECT_TRUE(result.has_value()) << c.window << " " << key;
      } else {
        // An assertion rather than an expectation, because the next line reads error(), which is
        // valid only when there is no grant. The first surplus grant therefore ends the test.
        ASSERT_FALSE(result.has_value()) << c.window << " " << key;
        EXPECT_EQ(result.error(), refusal(key));
      }
    }
  }
}

// Complements the first test, which shows only that listed keys are granted: here the windows with
// the widest grants must still be refused. Besides real-looking commands, the list holds near
// misses of "plugin:window|set_size": a trailing blank, a capital letter, no command part, no
// "plugin:" prefix. Each must fail, so keys have to match in full.
TEST(AccessCheck, commands_outside_the_table_are_refused_everywhere) {
  const char* keys[] = {
      "plugin:sql|execute",  // pages read but never change a database
      "plugin:global-shortcut|register_all",
      "plugin:global-shortcut|unregister_all",
      "plugin:opener|open_path",
      "plugin:keychain|get_item",  // back-end-only plugins
      "plugin:machine-uid|get_machine_uid",
      "plugin:shell|execute",
      "plugin:shell|open",
      "plugin:updater|check",
      "plugin:window|close",
      "plugin:window|set_size ",
      "plugin:Window|set_size",
      "plugin:window",
      "window|set_size",
      "get_current_user",
      "plugin:",
      "",
  };
  // The three full windows plus the banner. A key moved into the granted table must be taken out
  // of the list above, or this test and the first one contradict each other.
  for (const char* window : {"main", "summary", "dashboard", "meeting-banner"}) {
    for (const char* key : keys) {
      const auto result = context().check_access(
          key, {.window_label = window, .webview_label = window, .local_page = true});
      ASSERT_FALSE(result.has_value()) << window << " " << key;
      EXPECT_EQ(result.error(), refusal(key));
    }
  }
}

TEST(AccessCheck, only_local_pages_and_window_labels_match) {
  const struct {
    const char* name;
    // Filled by position as window label, webview label, local page. The two labels are both
    // strings, so swapping them would still compile and would quietly change the meaning of the
    // last two cases.
    Caller caller;
    bool allowed;
  } cases[] = {
      {"local page in main", {"main", "main", true}, true},
      {"remote page in main", {"main", "main", false}, false},
      {"remote page in a browser tab", {"lumivar-web-host", "lumivar-web-tab-1", false}, false},
      // Grants name windows only: a webview label never stands in for one.
      {"webview labelled main in an ungranted window", {"capture-overlay-0", "main", true}, false},
      {"ungranted webview in main", {"main", "lumivar-web-tab-1", true}, true},
  };
  for (const auto& c : cases) {
    // The key is one the full windows hold, so the caller alone decides the outcome. The second
    // case differs from the first only in the local flag, and the last two show that the window
    // label counts while the webview label does not.
    const auto result = context().check_access("plugin:window|set_size", c.caller);
    EXPECT_EQ(result.has_value(), c.allowed) << c.name;
    if (!result.has_value()) {
      // A remote page gets the same text as a window without the grant; the refusal does not tell
      // which condition failed.
      EXPECT_EQ(result.error(), refusal("plugin:window|set_size"));
    }
  }
}

TEST(AccessCheck, grants_carry_their_plugin_and_scope_number) {
  const struct {
    const char* key;
    // The number is optional. The five fetch commands each carry their own, while the other
    // entries have none. No number does not mean no URL check: the opener grant has none either,
    // yet its addresses are restricted in a test below.
    Grant expected;
  } cases[] = {
      {"plugin:http|fetch", {"http", 1}},
      {"plugin:http|fetch_cancel", {"http", 2}},
      {"plugin:http|fetch_send", {"http", 3}},
      {"plugin:http|fetch_read_body", {"http", 4}},
      {"plugin:http|fetch_cancel_body", {"http", 5}},
      {"plugin:opener|open_url", {"opener", std::nullopt}},
      {"plugin:dialog|open", {"dialog", std::nullopt}},
      {"plugin:window|set_size", {"window", std::nullopt}},
      {"plugin:deep-link|get_current", {"deep-link", std::nullopt}},
      {"plugin:macos-permissions|check_microphone_permission", {"macos-permissions", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto result = context().check_access(c.key, {"summary", "summary", true});
    // Must stop the test here, since dereferencing a result without a grant is undefined
    // behaviour.
    ASSERT_TRUE(result.has_value()) << c.key;
    EXPECT_EQ(*result, c.expected) << c.key;
  }
}

// Quotes the address as it was passed, not in a normalised form: the case with a leading blank
// must come back with that blank.
std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

TEST(UrlScope, fetch_reaches_only_the_five_hosts_over_https) {
  // The allowed cases show that scheme and host ignore case, that an explicit port 443 equals the
  // default, and that path, query and fragment are free. The refused ones show that the host must
  // match as a whole: a longer name, a trailing dot, an escaped dot or user information before '@'
  // fails, and an allowed address inside another URL's path or query counts for nothing. Another
  // port, an empty port, raw blanks or tabs and a missing scheme or "//" are refused too.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.brisvale.io/api/users/me", true},
      {"https://api.brisvale.io", true},
      {"https://api.brisvale.io/", true},
      {"https://api.brisvale.io?x=1", true},
      {"https://api.brisvale.io#top", true},
      {"https://API.Brisvale.IO/path", true},
      {"HTTPS://api.brisvale.io/path", true},
      {"https://api.brisvale.io:443/path", true},
      {"https://api.brisvale.app/api/x", true},
      {"https://api.dev.brisvale.io/api/x", true},
      {"https://www.googleapis.com/calendar/v3/calendars/primary/events", true},
      {"https://oauth2.googleapis.com/token", true},
      {"http://api.brisvale.io/api/x", false},
      {"wss://api.brisvale.io/api/x", false},
      {"https://api.brisvale.io:8443/path", false},
      {"https://api.brisvale.io:/path", false},
      {"https://accounts.google.com/o/oauth2/auth", false},
      {"https://googleapis.com/calendar", false},
      {"https://api.brisvale.io.evil.example/", false},
      {"https://api.brisvale.io./x", false},
      {"https://evil.example/https://api.brisvale.io/", false},
      {"https://evil.example/?u=https://api.brisvale.io/", false},
      {"https://api.brisvale.io@evil.example/", false},
      {"https://user:pw@api.brisvale.io/", false},
      {"https://api.brisvale.io\\@evil.example/", false},
      {"https://api%2ebrisvale.io/", false},
      {" https://api.brisvale.io/", false},
      {"https://api.brisvale.io/a b", false},
      {"https://api.brisvale.io/\t", false},
      {"https:api.brisvale.io/x", false},
      {"//api.brisvale.io/x", false},
      {"api.brisvale.io/x", false},
      {"", false},
  };
  // These two commands carry different scope numbers, 1 and 3, so running the same table through
  // both shows that their scopes agree on every case.
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send"}) {
    const auto grant = context().check_access(key, {"main", "main", true});
    ASSERT_TRUE(grant.has_value());
    for (const auto& c : cases) {
      // check_url takes the grant and not the key, so check_access has to succeed first; the
      // assertion above also protects the dereference here.
      const Status checked = context().check_url(*grant, c.url);
      EXPECT_EQ(checked.has_value(), c.allowed) << key << " " << c.url;
      if (!checked.has_value()) {
        EXPECT_EQ(checked.error(), scope_refusal(c.url));
      }
    }
  }
}

// This scope looks at the kind of address, not at the host: plain http, refused for fetch, is
// allowed here. "mailtox:someone" shows that a scheme must match up to its colon and not merely
// begin like an allowed one, and "/etc/passwd" that an address without a scheme is refused.
TEST(UrlScope, opener_opens_mail_telephone_and_web_addresses_only) {
  const auto grant = context().check_access("plugin:opener|open_url", {"main", "main", true});
  ASSERT_TRUE(grant.has_value());
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:someone@example.com?subject=Notes", true},
      {"tel:+441234567890", true},
      {"http://example.com/", true},
      {"https://example.com/path?q=1", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"brisvale://auth-complete", false},
      {"ftp://example.com/", false},
      {"mailtox:someone", false},
      {"", false},
  };
  // Expectations instead of assertions let the remaining addresses run after a mismatch, and the
  // streamed address tells which case failed.
  for (const auto& c : cases) {
    const Status checked = context().check_url(*grant, c.url);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
    if (!checked.has_value()) {
      EXPECT_EQ(checked.error(), scope_refusal(c.url));
    }
  }
}

TEST(UrlScope, plugins_without_a_scope_pass) {
  const auto grant = context().check_access("plugin:dialog|open", {"main", "main", true});
  ASSERT_TRUE(grant.has_value());
  // The opener refuses a file address, yet it passes here. Both grants come without a scope
  // number, so the plugin name in the grant is what makes the difference, and a plugin with no URL
  // scope gets success rather than a refusal.
  EXPECT_TRUE(context().check_url(*grant, "file:///anything").has_value());
}

}  // namespace
