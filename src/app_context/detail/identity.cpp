// Every value of the application's identity and of its window table lives in
// this file.
#include "app_context/detail/identity.h"

#include <utility>

namespace app_context::detail {

namespace {

// The one version of the product, from the build (the project's version).
constexpr std::string_view version_text = BRISVALE_VERSION;
constexpr std::optional<SemanticVersion> parsed_version = parse_version(version_text);
static_assert(parsed_version.has_value(), "the project version must be major.minor.patch");

}  // namespace

Identity identity() {
  Identity id;
  id.product_name = "Brisvale";
  id.version = std::string(version_text);
  id.identifier = "io.brisvale.brisvale";
  id.package = {
      .name = "Brisvale",
      .version = *parsed_version,
      .package_name = "brisvale",
      .authors = "The Brisvale developers",
      .description = "A desktop assistant for live meetings",
  };
  id.bundle_icons = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico"};
  // Pages load from the development server instead of the bundle only in
  // development builds that ask for it.
  id.build = {.dev_url = "http://localhost:1420/", .frontend_dist = "../dist"};
  return id;
}

std::vector<WindowDefinition> window_table() {
  // The assist bar. The shell builds it itself (create = false): hidden, far off
  // every screen, transparent and undecorated, then places and shows it.
  WindowDefinition main;
  main.label = "main";
  main.url = "index.html";
  main.title = "BrisVale";
  main.create = false;
  main.x = -32000;
  main.y = -32000;
  main.width = 640;
  main.height = 64;
  main.center = false;
  main.resizable = false;
  main.maximizable = true;
  main.minimizable = true;
  main.closable = true;
  main.fullscreen = false;
  main.maximized = false;
  main.visible = false;
  main.focus = false;
  main.focusable = true;
  main.transparent = true;
  main.decorations = false;
  main.shadow = false;
  main.always_on_top = false;
  main.always_on_bottom = false;
  main.visible_on_all_workspaces = true;
  main.content_protected = true;
  main.skip_taskbar = true;
  main.accept_first_mouse = true;
  main.hidden_title = false;
  main.drag_drop_enabled = true;
  main.allow_link_preview = true;
  main.zoom_hotkeys_enabled = false;
  main.browser_extensions_enabled = false;
  main.incognito = false;
  main.javascript_disabled = false;
  return {std::move(main)};
}

}  // namespace app_context::detail
