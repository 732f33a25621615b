/*
 * Builds the JavaScript that carries messages into a page, and takes apart the URIs and content
 * types that come from it. The script builders put strings in through js_string_literal(), so text
 * cannot break out of its quotes. The URI readers share path_after() and then percent-decode;
 * nullopt means the URI is not of the wanted kind or did not decode. Nothing here keeps state.
 */
#include "platform/desktop/detail/page_text.h"

#include <fmt/format.h>

#include <cctype>

#include "core/json.h"
#include "core/url.h"
#include "platform/desktop/desktop.h"

namespace platform::desktop::detail {

// Starts from the JSON form, then escapes what JSON allows but a script may not: the two line
// separators, which older JavaScript engines take as line ends inside a string, and "</", which
// could close an inline script element. The string's value stays the same, as JavaScript reads \/
// as a plain slash.
std::string js_string_literal(std::string_view text) {
  std::string json;
  core::json::append_string(json, text);
  std::string out;
  out.reserve(json.size() + 8);
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
    if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '/' && i > 0 && json[i - 1] == '<') {
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

std::string bridge_script(std::string_view webview_label, std::string_view platform,
                          std::span<const std::pair<std::string, std::string>> origins) {
  std::string table;
  for (const auto& [scheme, origin] : origins) {
    if (!table.empty()) table += ',';
    table += js_string_literal(scheme) + ':' + js_string_literal(origin);
  }
  // Doubled braces are fmt's escape for single ones. The property cannot be replaced and origins
  // is frozen, but the outer object stays extensible: the ev and ch functions that the later
  // scripts call have to be added to it.
  return fmt::format(
      "Object.defineProperty(window,\"__BV__\",{{value:{{label:{},platform:{},"
      "origins:Object.freeze({{{}}})}},"
      "enumerable:false,configurable:false,writable:false}});",
      js_string_literal(webview_label), js_string_literal(platform), table);
}

std::string event_text(std::string_view name, std::string_view payload_json) {
  std::string out = "{\"event\":";
  core::json::append_string(out, name);
  out += ",\"payload\":";
  // Inserted as it stands, so it must already be valid JSON: name a with payload 1 gives
  // {"event":"a","payload":1}.
  out += payload_json;
  out += '}';
  return out;
}

std::string event_script(std::string_view text) {
  // The page gets the event as one string, still to be parsed; without a bridge the script does
  // nothing.
  return fmt::format("(function(b){{if(b&&b.ev)b.ev({});}})(window.__BV__);",
                     js_string_literal(text));
}

std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view kind,
                           std::string_view data) {
  return fmt::format("(function(b){{if(b&&b.ch)b.ch({},{},{},{});}})(window.__BV__);", channel,
                     index, js_string_literal(kind), js_string_literal(data));
}

namespace {

// The path of "<prefix><path>[?query][#fragment]", or nullopt without the prefix.
std::optional<std::string_view> path_after(std::string_view uri, std::string_view prefix) {
  if (uri.size() < prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != prefix[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  // Cut before decoding, so an encoded %3F stays part of the path.
  const std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return rest;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  return core::url::decode_component(text);
}

std::optional<std::string> ipc_command(std::string_view uri) {
  const auto path = path_after(uri, "ipc://localhost/");
  if (!path) return std::nullopt;
  return percent_decode(*path);
}

std::optional<std::string> app_path(std::string_view uri) {
  // The slash in the prefix keeps out hosts that merely begin with the origin's text; the second
  // test below accepts the bare origin only when nothing but a query or fragment follows.
  const auto path = path_after(uri, std::string(app_origin) + "/");
  if (!path) {
    // The bare origin is the root.
    if (path_after(uri, app_origin) == std::string_view{}) return std::string{};
    return std::nullopt;
  }
  return percent_decode(*path);
}

bool is_app_url(std::string_view uri) { return app_path(uri).has_value(); }

bool is_app_blob_url(std::string_view uri) {
  constexpr std::string_view blob = "blob:";
  // Unlike the origin after it, "blob:" is matched case-sensitively.
  return uri.size() > blob.size() && uri.substr(0, blob.size()) == blob &&
         is_app_url(uri.substr(blob.size()));
}

std::string media_type(std::string_view content_type) {
  // Without a semicolon, end is npos and substr() takes the whole text. " Text/HTML ;
  // charset=utf-8" becomes text/html.
  const std::size_t end = content_type.find(';');
  std::string_view type = content_type.substr(0, end);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  std::string out(type);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform::desktop::detail
