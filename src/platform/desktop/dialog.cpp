/*
 * Decides which file panels a caller gets. Two process-wide slots, an override and a native
 * factory, are set independently under one mutex; for_desktop tries them in that order and falls
 * back to panels that only fail. Changing a slot does not touch panels already handed out.
 */
#include "platform/desktop/dialog.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/desktop/desktop.h"

namespace platform::desktop::dialog {
namespace {

std::mutex override_mutex;
std::shared_ptr<Dialogs> override_dialogs;  // guarded by override_mutex
NativeFactory native_factory = nullptr;     // guarded by override_mutex

// What a process without a desktop back end offers: no panel can be shown.
class NoPanels final : public Dialogs {
 public:
  Answer save_file(const SaveOptions&) override { return error(std::string(no_display_text)); }
  Answers open(const OpenOptions&) override { return error(std::string(no_display_text)); }
};

}  // namespace

Answer Dialogs::open_file(OpenOptions options) {
  options.multiple = false;
  BV_ASSIGN_OR_RETURN(std::optional<std::vector<std::filesystem::path>> chosen, open(options));
  // Cancelling and an empty list give the same empty answer, which also keeps front() off an empty
  // vector. An error from open() has already returned above.
  if (!chosen || chosen->empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(chosen->front()));
}

std::string glob_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    // Only ASCII letters become a pair: "mp3" gives "*.[mM][pP]3", and the bytes of other UTF-8
    // characters pass through unchanged.
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      // Glob specials stand for themselves inside brackets.
      if (c == '*' || c == '?' || c == '[' || c == ']') {
        out += '[';
        out += c;
        out += ']';
      } else {
        out += c;
      }
      continue;
    }
    const char low = lower ? c : static_cast<char>(c - 'A' + 'a');
    const char up = upper ? c : static_cast<char>(c - 'a' + 'A');
    out += '[';
    out += low;
    out += up;
    out += ']';
  }
  return out;
}

std::shared_ptr<Dialogs> for_desktop(std::shared_ptr<Desktop> desktop) {
  NativeFactory factory = nullptr;
  {
    std::lock_guard lock(override_mutex);
    if (override_dialogs) return override_dialogs;
    factory = native_factory;
  }
  if (factory == nullptr) return std::make_shared<NoPanels>();
  // Called with the lock released, so a factory that comes back to this file's functions does not
  // deadlock on the mutex.
  return factory(std::move(desktop));
}

void set_native(NativeFactory factory) {
  std::lock_guard lock(override_mutex);
  native_factory = factory;
}

void set_override(std::shared_ptr<Dialogs> dialogs) {
  std::lock_guard lock(override_mutex);
  override_dialogs = std::move(dialogs);
}

}  // namespace platform::desktop::dialog
