// The texts the layer exchanges with pages: the bridge script injected into app
// pages, the scripts that hand events and channel messages to the bridge, and the
// pieces of the two scheme URLs. Pure functions: any thread, no failure beyond
// the std::nullopt answers below.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform::desktop::detail {

// `text` as a JavaScript string literal in double quotes that is also valid JSON:
// quote, backslash and control characters escaped, ill-formed UTF-8 replaced by
// U+FFFD, U+2028 and U+2029 escaped (older engines end a literal there) and "</"
// written "<\/" (so the text can never close a script element).
std::string js_string_literal(std::string_view text);

// Defines window.__BV__ = {label, platform, origins} before any page script
// runs; `origins` maps scheme names to the HTTP origins they are served from
// (Options::scheme_origins).
std::string bridge_script(std::string_view webview_label, std::string_view platform,
                          std::span<const std::pair<std::string, std::string>> origins = {});

// The JSON text the page's bridge reads for an event: {"event":...,"payload":...}.
// `payload_json` must already be valid JSON.
std::string event_text(std::string_view name, std::string_view payload_json);

// Scripts that hand an event text, or one channel message, to the page's bridge;
// they do nothing when the page has not attached its bridge.
std::string event_script(std::string_view event_text);
std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view kind,
                           std::string_view data);

// Decodes %XX escapes; nullopt for a '%' not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// The name a page GETs at ipc://localhost/ to open its binary channel stream
// (gtk/channel_stream.h); no command has it.
inline constexpr std::string_view channel_stream_name = "__channel_stream";

// The script message handler through which an app page may call commands
// without a request each: window.webkit.messageHandlers.bvIpc.postMessage(
// command + "\0" + JSON arguments) resolves with null for a JSON null answer,
// else with [status, content type, body], the body as text (base64 for a raw
// byte reply). Same answers as the IPC scheme.
inline constexpr std::string_view ipc_message_handler = "bvIpc";

// The command of "ipc://localhost/<percent-encoded command>" (query and fragment
// ignored); nullopt for another scheme or host, or a bad escape.
std::optional<std::string> ipc_command(std::string_view uri);

// The asset path of "brisvale-app://localhost/<path>" without its leading '/',
// percent-decoded; nullopt for another scheme or host, or a bad escape.
std::optional<std::string> app_path(std::string_view uri);

// Whether `uri` is an app page URL (any path on the app origin).
bool is_app_url(std::string_view uri);

// Whether `uri` is an object URL made by an app page ("blob:" followed by an app URL):
// a file the page hands to the user, such as a meeting saved as Markdown.
bool is_app_blob_url(std::string_view uri);

// The media type of a Content-Type value, lower-cased, without parameters.
std::string media_type(std::string_view content_type);

}  // namespace platform::desktop::detail
