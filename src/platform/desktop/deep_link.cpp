/*
 * Filters a launch's arguments down to well-formed links of the app's scheme, then stores and
 * announces them. handle_launch() drives this: links_in() keeps what is_app_link() accepts, and
 * the list is serialized, swapped in under the mutex and announced after the lock is released.
 * current() copies under the same mutex, so a reader gets the links of one launch, never a mix of
 * two.
 */
#include "platform/desktop/deep_link.h"

#include <utility>

#include "core/json.h"
#include "logging/logging.h"

namespace platform::desktop::deep_link {
namespace {

constexpr std::string_view log_tag = "[deep-link]";

// Plain ASCII ranges, so the answer does not depend on the locale and bytes of non-ASCII text are
// refused.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters RFC 3986 allows in a URI outside percent escapes: unreserved,
// general and sub-delimiters.
bool is_uri_char(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
  return allowed.find(c) != std::string_view::npos;
}

}  // namespace

bool is_app_link(std::string_view text) {
  if (text.size() > max_url_bytes) return false;
  const std::size_t colon = text.find(':');
  // The first colon must follow exactly the scheme's 8 letters, which also keeps scheme[i] below
  // in range.
  if (colon == std::string_view::npos || colon != scheme.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (lower(text[i]) != scheme[i]) return false;
  }
  const std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      // Checked before the digits are read: in a rest of "%4", 0 + 2 >= 2 refuses it, while "%41"
      // passes and the scan resumes after the 1.
      if (i + 2 >= rest.size()) return false;
      if (!is_hex(rest[i + 1]) || !is_hex(rest[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!is_uri_char(c)) return false;
  }
  return true;
}

std::vector<std::string> links_in(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_app_link(args[i])) out.push_back(args[i]);
  }
  return out;
}

DeepLinks::DeepLinks(Announce announce) : announce_(std::move(announce)) {}

std::size_t DeepLinks::handle_launch(const std::vector<std::string>& args) {
  std::vector<std::string> links = links_in(args);
  if (links.empty()) return 0;
  // The count and the payload are taken before the list is moved into current_.
  const std::size_t count = links.size();
  std::string payload = core::json::write(links);
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(links);
  }
  logging::write("{} new links count={}", log_tag, count);
  // Runs without the lock, so the announcer may call current(). A failed announcement leaves the
  // new links stored.
  if (announce_) {
    if (Status sent = announce_(new_url_event, std::move(payload)); !sent.has_value()) {
      logging::write("{} announcement not delivered: {}", log_tag, sent.error());
    }
  }
  return count;
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<std::vector<std::string>> get_current(std::shared_ptr<DeepLinks> links) {
  return links->current();
}

}  // namespace platform::desktop::deep_link
