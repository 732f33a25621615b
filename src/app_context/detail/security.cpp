// Every source of the interface pages' content security policy lives in this file.
#include "app_context/detail/security.h"

#include <algorithm>

namespace app_context::detail {

SecurityConfig security_config() {
  SecurityConfig config;
  config.csp = {
      {"base-uri", "'self'"},
      // The IPC scheme (and its HTTP form), any secure host, and local services on
      // any port of the loopback interface.
      {"connect-src",
       "'self' ipc: http://ipc.localhost https: wss: http://localhost:* ws://localhost:* "
       "http://127.0.0.1:* ws://127.0.0.1:*"},
      {"default-src", "'self'"},
      // The interface loads no web fonts from outside, so no font host is admitted.
      {"font-src", "'self' data:"},
      {"form-action", "'self'"},
      {"img-src", "'self' data: blob: https:"},
      // The media scheme streams the file browser's audio and video; the webview's
      // media player reads it from the loopback route (lumivar/files/media_route.h).
      {"media-src",
       "'self' data: blob: http://lumivar-media.localhost lumivar-media: http://127.0.0.1:*"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      // Never extended when served: a digest or nonce here would switch
      // 'unsafe-inline' off for the inline styles the interface relies on.
      {"style-src", "'self' 'unsafe-inline'"},
      // Workers from the bundle and small timer workers made from object URLs.
      {"worker-src", "'self' blob:"},
  };
  config.csp_serving_exclusions = {"style-src"};
  config.asset_protocol_enabled = false;
  return config;
}

std::string render(const Policy& policy) {
  std::string out;
  for (const auto& [directive, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += sources;
  }
  return out;
}

std::string document_policy(const SecurityConfig& security,
                            std::span<const std::string_view> script_digests) {
  Policy policy = security.csp;
  constexpr std::string_view script_src = "script-src";
  const bool excluded = std::ranges::find(security.csp_serving_exclusions, script_src) !=
                        security.csp_serving_exclusions.end();
  if (!excluded && !script_digests.empty()) {
    std::string& sources = policy[std::string(script_src)];
    for (std::string_view digest : script_digests) {
      if (!sources.empty()) sources += ' ';
      sources += digest;
    }
  }
  return render(policy);
}

}  // namespace app_context::detail
