// The application context: the one immutable record that describes Brisvale to the
// desktop layer. It holds the identity and version, the window table (one entry,
// "main"), the content security policy of interface pages, the plugin settings and
// URL scopes, the per-window grants of plugin commands with their access check, and
// the embedded interface bundle.
//
// generate() builds it once at start-up, before the first window. It only copies
// constants (the bundle's compressed files stay in the executable's read-only data),
// blocks for no I/O and cannot fail; it may run on any thread. After that the Context
// never changes: every const member may be called from any thread at once. The
// source returned by asset_source() owns what it needs and may outlive the Context.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/desktop/assets.h"

namespace app_context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
  std::string name;          // "Brisvale"
  SemanticVersion version;   // parsed from the version text
  std::string package_name;  // "brisvale"
  std::string authors;
  std::string description;
};

// One window of the configuration. Positions and sizes are logical pixels. The
// fields are the window's settings; anything not listed is the desktop layer's
// default.
struct WindowDefinition {
  std::string label;
  std::string url;  // page of the embedded bundle, relative to the app scheme's root
  std::string title;
  bool create = false;  // built by the shell, not at launch
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;      // takes the focus when shown
  bool focusable = true;  // can take the focus at all
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  // Kept and reported only: Linux cannot hide a window from other programs'
  // screen capture.
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool hidden_title = false;
  bool drag_drop_enabled = true;
  bool allow_link_preview = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool javascript_disabled = false;
};

// The content security policy: directive name -> sources separated by single
// spaces. Rendered as "name sources" joined with "; ".
using Policy = std::map<std::string, std::string, std::less<>>;

struct SecurityConfig {
  Policy csp;
  // Directives the asset server leaves exactly as configured ("style-src").
  std::vector<std::string> csp_serving_exclusions;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
};

struct BuildConfig {
  // Pages load from here instead of the bundle in development builds only.
  std::string dev_url;
  // The interface build folder whose files became the embedded bundle.
  std::string frontend_dist;
};

// Who calls a plugin command. Labels come from the desktop layer's registry, never
// from the page.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  // The page is served by the app scheme (or the development server in
  // development builds); pages of the in-app browser are not local.
  bool local_page = false;
};

// A granted plugin command call: the plugin it belongs to and the entry's
// command scope number, when it has one.
struct Grant {
  std::string plugin;
  std::optional<std::uint32_t> scope;
  friend bool operator==(const Grant&, const Grant&) = default;
};

class Context {
 public:
  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;
  ~Context();

  // Identity.
  const std::string& product_name() const;
  const std::optional<std::string>& main_binary_name() const;
  const std::string& version() const;
  const std::string& identifier() const;
  const PackageInfo& package_info() const;
  const std::vector<std::string>& bundle_icons() const;

  // The window table, in order, and the first entry with exactly this label.
  const std::vector<WindowDefinition>& windows() const;
  const WindowDefinition* find_window(std::string_view label) const;

  const SecurityConfig& security() const;
  const BuildConfig& build() const;

  // The policy text of one served HTML document (`path` as the asset source sees it,
  // e.g. "index.html"): the configured policy with every script digest of the
  // bundle, then the document's inline-script digests, appended to "script-src".
  std::string document_policy(std::string_view html_path) const;

  // A plugin's settings, or null when the configuration has no entry for it.
  const nlohmann::json* plugin_settings(std::string_view plugin) const;
  std::vector<std::string> plugin_names() const;

  // The access check for a plugin command ("plugin:" + plugin + "|" + command):
  // the grant when a grant of the calling window admits it, otherwise the error
  // "Command <key> not allowed by ACL". Application commands are not checked here.
  Result<Grant> check_access(std::string_view command_key, const Caller& caller) const;

  // Whether a granted call may reach `url`: the entry's command scope and the
  // plugin's global scope must admit it; otherwise
  // "url not allowed on the configured scope: <url>". Plugins without a scope
  // pass.
  Status check_url(const Grant& grant, std::string_view url) const;

  // The app scheme's content: the embedded bundle with its fallback chain, content
  // types and, for HTML documents, the "Content-Security-Policy" header.
  platform::desktop::AssetSource asset_source() const;

 private:
  struct Impl;
  explicit Context(std::unique_ptr<Impl> impl);
  friend Context generate();
  std::unique_ptr<Impl> impl_;
};

// Builds the context. Cheap (a few kilobytes of allocations); called once per
// process on the start-up thread.
Context generate();

}  // namespace app_context
