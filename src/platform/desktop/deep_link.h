// The deep-link plugin: links of the application's own URL scheme ("brisvale",
// such as the sign-in return "brisvale://auth-complete") that the desktop hands
// to the application. The desktop starts the program with the link as an
// argument (the scheme handler's Exec line ends in %u); the first launch keeps
// it, and a later launch forwards its arguments to the running instance through
// the single-instance socket (single_instance.h). Either way the links become
// the current ones and are announced to the pages as the event
// "deep-link://new-url" with the list of links as payload; pages may also ask
// for them with the plugin command get_current.
//
// Only links of the registered scheme are taken: an argument of any other
// scheme, or one that is not a well-formed URL (white space, control
// characters, characters outside RFC 3986, a broken percent escape, longer than
// max_url_bytes), is ignored. A link is data: nothing here opens, runs or
// fetches it, and links never reach a log.
//
// Threads: any thread; the current list is guarded by a mutex, and the
// announcement runs on the calling thread (the Desktop's emit is thread-safe).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform::desktop::deep_link {

inline constexpr std::string_view scheme = "brisvale";
inline constexpr std::string_view new_url_event = "deep-link://new-url";
// Longer arguments are not links of ours.
inline constexpr std::size_t max_url_bytes = 2048;

// Whether `text` is a well-formed URL whose scheme is "brisvale" (the scheme's
// letters in any case, as URL schemes are).
bool is_app_link(std::string_view text);

// The app links among a launch's arguments (the program's path first, skipped),
// in their order.
std::vector<std::string> links_in(const std::vector<std::string>& args);

// Sends an event with a JSON payload to every page; answers why not.
using Announce = std::function<Status(std::string_view event, std::string payload_json)>;

class DeepLinks {
 public:
  explicit DeepLinks(Announce announce);
  DeepLinks(const DeepLinks&) = delete;
  DeepLinks& operator=(const DeepLinks&) = delete;

  // Takes the app links among a launch's arguments. When there is at least one,
  // they replace the current links and are announced once; answers how many were
  // taken (0: nothing changed and nothing was announced).
  std::size_t handle_launch(const std::vector<std::string>& args);

  // The current links; none before any arrived.
  std::optional<std::vector<std::string>> current() const;

 private:
  Announce announce_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;  // guarded by mutex_
};

// The page command "plugin:deep-link|get_current": the current links, or null.
std::optional<std::vector<std::string>> get_current(std::shared_ptr<DeepLinks> links);

}  // namespace platform::desktop::deep_link
