#include "net_error/net_error.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/utf8.h"

namespace net_error {

std::string friendly_reqwest_error(const core::http_client::Error& error) {
  if (error.is_timeout()) return std::string(timeout_text);
  if (error.is_connect()) return std::string(unreachable_text);
  if (error.stage == core::http_client::Stage::send) return std::string(request_failed_text);
  return std::string(other_text);
}

std::string server_error_text(int status, std::optional<std::string_view> body) {
  // The body is taken as text the lossy way, as any reply body shown to the user.
  const std::string text =
      body.has_value() ? core::utf8::to_valid(*body) : std::string("Unknown server error");
  if (body.has_value()) {
    // An untyped reading: any JSON value (nesting bounded by the strict parser),
    // anything but white space after it makes it unreadable, and a key given
    // twice counts with its last value.
    const Result<core::json::Document> document = core::json::parse(text);
    if (document.has_value() && document->root().kind() == core::json::Kind::object) {
      const core::json::Value root = document->root();
      if (root.is_duplicate("error")) {
        const nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
        const auto found = tree.find("error");
        if (found != tree.end() && found->is_string()) return found->get<std::string>();
      } else if (const auto found = root.find("error");
                 found.has_value() && found->kind() == core::json::Kind::string) {
        return std::string(found->as_string());
      }
    }
  }
  return "Server error (" + core::http_client::status_text(status) + "): " + text;
}

}  // namespace net_error
