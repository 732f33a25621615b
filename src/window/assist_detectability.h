// The capture-hiding switch of the assist windows: whether they are detectable
// (shown normally to screen capture; the default) or content protected. One
// process-wide value, kept in memory and in "assist-window-settings.json" in the
// application config folder, applied to every open assist window ("main",
// "summary", "dashboard", "mcp-notice" and the in-app browser's "lumivar-web"
// windows) and announced to pages with "assist-windows-detectable-changed" (the
// bare boolean).
//
// Linux cannot keep a window out of other programs' screen capture or sharing:
// the protection is a flag the desktop layer keeps per window, for our own
// screenshots to honour. Nothing here may claim more. Likewise there is no
// application icon to hide: the icon rule is only computed and kept
// (app_icon_shown()).
//
// The switch never says "hidden" while the windows say otherwise: set() puts the
// windows and the value back when it cannot finish (a window refused, or the file
// could not be written), and get() applies a value it reads from the file before
// it answers it. The file is replaced atomically.
//
// Threads: any. Window changes go through the desktop layer (inline on the main
// thread, waited for elsewhere). The value is an atomic; file reads and writes
// are small and blocking. Errors are the user-visible texts quoted below.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace window::assist_detectability {

inline constexpr const char* settings_file_name = "assist-window-settings.json";
inline constexpr std::string_view changed_event = "assist-windows-detectable-changed";

// The settings file holds {"detectable": <bool>} (other keys ignored, a repeated
// key an error; [<bool>] is read too), written pretty without a final newline.
// It lives in the config folder named by `env`; the overloads without one use
// the process's environment.

// The config folder joined with the file name; "Failed to resolve app config
// directory: {}" when there is no config folder.
Result<std::filesystem::path> settings_path(const core::env::Env& env);

// The file's value; true when there is no folder, no readable file or no valid
// record in it. Never fails, logs nothing.
bool read_persisted(const core::env::Env& env);
// read_persisted() into memory; answers it. For start-up, before the windows are
// set up (it applies nothing).
bool load();
bool load(const core::env::Env& env);
// The file's value, applied to the windows first when it differs from memory,
// then the value in memory. When the windows refuse it, memory and windows stay
// as they were and that is the answer.
bool get(platform::desktop::Desktop& desktop);
bool get(platform::desktop::Desktop& desktop, const core::env::Env& env);

// The value in memory (true until something stores another); no file access.
bool is_detectable();
// Whether a new assist window must be created protected: !is_detectable().
bool content_protected();

// Sets every open assist window's protection to `!detectable`: the "lumivar-web"
// windows first (their failures ignored), then "main", "summary", "dashboard" and
// "mcp-notice" that exist; the first of those that fails stops it with "Failed to
// update detectability for window '<label>': <error>". Memory is not touched.
Status apply(platform::desktop::Desktop& desktop, bool detectable);

// The application-icon rule: shown only while detectable and last asked for.
// Logs "[taskbar] apply detectable={} requested_visible={}".
void apply_app_icon(platform::desktop::Desktop& desktop, bool detectable);
// Asks for the icon to be shown or not, then applies the rule with the value in
// memory.
void request_app_icon(platform::desktop::Desktop& desktop, bool visible);
// What the icon rule last came to (true at start).
bool app_icon_shown();

// Switches: applies to the windows, stores, writes the file, applies the icon
// rule, emits the event; answers `detectable`. Errors: apply()'s; "Failed to
// resolve app config directory: {}", "Failed to create app config directory: {}"
// and "Failed to save assist window settings: {}" (the system's reason), after
// which the windows and memory are back at the old value and the file is
// untouched; "Failed to emit detectability change: {}", when all else is done.
Result<bool> set(platform::desktop::Desktop& desktop, bool detectable);
Result<bool> set(platform::desktop::Desktop& desktop, const core::env::Env& env, bool detectable);

}  // namespace window::assist_detectability
