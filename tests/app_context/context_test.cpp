// The context's identity, window table and plugin settings.
#include "app_context/context.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_context/detail/identity.h"

namespace {

using app_context::SemanticVersion;

const app_context::Context& built_context() {
  static const app_context::Context made = app_context::generate();
  return made;
}

TEST(Context, identity) {
  EXPECT_EQ(built_context().product_name(), "Brisvale");
  EXPECT_EQ(built_context().version(), "1.1.76");
  EXPECT_EQ(built_context().identifier(), "io.brisvale.brisvale");
  EXPECT_FALSE(built_context().main_binary_name().has_value());
  const app_context::PackageInfo& package = built_context().package_info();
  EXPECT_EQ(package.name, "Brisvale");
  EXPECT_EQ(package.package_name, "brisvale");
  EXPECT_EQ(package.version, (SemanticVersion{1, 1, 76}));
  EXPECT_EQ(built_context().bundle_icons(),
            (std::vector<std::string>{"icons/icon.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(built_context().build().dev_url, "http://localhost:1420/");
  EXPECT_EQ(built_context().build().frontend_dist, "../dist");
  EXPECT_FALSE(built_context().security().asset_protocol_enabled);
  EXPECT_TRUE(built_context().security().asset_protocol_scope.empty());
}

TEST(Context, the_window_table_holds_only_main) {
  ASSERT_EQ(built_context().windows().size(), 1u);
  EXPECT_EQ(built_context().windows()[0].label, "main");
  for (const char* label : {"dashboard", "summary", "meeting-banner", "mcp-notice", "", "Main",
                            "main ", "capture-overlay-0"}) {
    EXPECT_EQ(built_context().find_window(label), nullptr) << label;
  }
  EXPECT_EQ(built_context().find_window("main"), &built_context().windows()[0]);
}

TEST(Context, the_main_window_starts_hidden_off_screen_and_undecorated) {
  const app_context::WindowDefinition* main = built_context().find_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "BrisVale");
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->x, -32000);
  EXPECT_EQ(main->y, -32000);
  EXPECT_EQ(main->width, 640);
  EXPECT_EQ(main->height, 64);
  EXPECT_FALSE(main->min_width || main->min_height || main->max_width || main->max_height);
  struct Flag {
    const char* name;
    bool value;
    bool expected;
  };
  const Flag flags[] = {
      {"center", main->center, false},
      {"resizable", main->resizable, false},
      {"maximizable", main->maximizable, true},
      {"minimizable", main->minimizable, true},
      {"closable", main->closable, true},
      {"fullscreen", main->fullscreen, false},
      {"maximized", main->maximized, false},
      {"visible", main->visible, false},
      {"focus", main->focus, false},
      {"focusable", main->focusable, true},
      {"transparent", main->transparent, true},
      {"decorations", main->decorations, false},
      {"shadow", main->shadow, false},
      {"always_on_top", main->always_on_top, false},
      {"always_on_bottom", main->always_on_bottom, false},
      {"visible_on_all_workspaces", main->visible_on_all_workspaces, true},
      {"content_protected", main->content_protected, true},
      {"skip_taskbar", main->skip_taskbar, true},
      {"accept_first_mouse", main->accept_first_mouse, true},
      {"hidden_title", main->hidden_title, false},
      {"drag_drop_enabled", main->drag_drop_enabled, true},
      {"allow_link_preview", main->allow_link_preview, true},
      {"zoom_hotkeys_enabled", main->zoom_hotkeys_enabled, false},
      {"browser_extensions_enabled", main->browser_extensions_enabled, false},
      {"incognito", main->incognito, false},
      {"javascript_disabled", main->javascript_disabled, false},
  };
  for (const Flag& flag : flags) EXPECT_EQ(flag.value, flag.expected) << flag.name;
}

TEST(Context, plugin_settings_hold_exactly_three_plugins) {
  using nlohmann::json;
  EXPECT_EQ(built_context().plugin_names(),
            (std::vector<std::string>{"deep-link", "sql", "updater"}));
  const struct {
    const char* plugin;
    const char* settings;
  } cases[] = {
      {"deep-link", R"({"protocols":["brisvale"]})"},
      {"sql", R"({"preload":[]})"},
      {"updater", R"({"pubkey":"","windows":{"installMode":"quiet"}})"},
  };
  for (const auto& c : cases) {
    const json* settings = built_context().plugin_settings(c.plugin);
    ASSERT_NE(settings, nullptr) << c.plugin;
    EXPECT_EQ(*settings, json::parse(c.settings)) << c.plugin;
  }
  for (const char* plugin : {"http", "opener", "autostart", "shell", "global-shortcut", "", "SQL"})
    EXPECT_EQ(built_context().plugin_settings(plugin), nullptr) << plugin;
}

TEST(Context, moved_context_keeps_its_content) {
  app_context::Context first = app_context::generate();
  app_context::Context second = std::move(first);
  EXPECT_EQ(second.version(), "1.1.76");
  ASSERT_NE(second.find_window("main"), nullptr);
}

TEST(ParseVersion, accepts_only_plain_major_minor_patch) {
  using app_context::detail::parse_version;
  const struct {
    const char* text;
    std::optional<SemanticVersion> expected;
  } cases[] = {
      {"1.1.76", SemanticVersion{1, 1, 76}},
      {"0.0.0", SemanticVersion{0, 0, 0}},
      {"10.20.30", SemanticVersion{10, 20, 30}},
      {"18446744073709551615.0.1", SemanticVersion{18446744073709551615u, 0, 1}},
      {"18446744073709551616.0.1", std::nullopt},  // overflows 64 bits
      {"1.1", std::nullopt},
      {"1.1.76.1", std::nullopt},
      {"1.1.76-beta", std::nullopt},
      {"01.1.76", std::nullopt},
      {"1..76", std::nullopt},
      {"v1.1.76", std::nullopt},
      {" 1.1.76", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

}  // namespace
