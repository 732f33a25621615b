// A recording global-shortcut service for the shortcut tests: keeps the
// registered hot keys, refuses combinations marked as held by another program
// ("HotKey already registered: ...") and ones it already holds, and can refuse
// the unregistration of chosen hot keys.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/global_shortcuts.h"

namespace shortcuts_test {

class FakeShortcuts final : public platform::input::GlobalShortcuts {
 public:
  Status register_hotkey(const platform::input::HotKey& hotkey) override {
    const std::lock_guard lock(mutex_);
    calls.push_back("register " + platform::input::to_text(hotkey));
    if (contains(taken_elsewhere, hotkey) || contains(held, hotkey)) {
      return error(std::string(platform::input::already_registered_prefix) +
                   platform::input::to_text(hotkey));
    }
    held.push_back(hotkey);
    return {};
  }
  Status unregister_hotkey(const platform::input::HotKey& hotkey) override {
    const std::lock_guard lock(mutex_);
    calls.push_back("unregister " + platform::input::to_text(hotkey));
    if (contains(refuse_unregister, hotkey)) return error("refused by the fake");
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (*it == hotkey) {
        held.erase(it);
        return {};
      }
    }
    return error("HotKey not registered: " + platform::input::to_text(hotkey));
  }
  void set_handler(platform::input::ShortcutHandler) override {}

  std::vector<platform::input::HotKey> taken_elsewhere;
  std::vector<platform::input::HotKey> refuse_unregister;
  std::vector<platform::input::HotKey> held;
  std::vector<std::string> calls;

 private:
  static bool contains(const std::vector<platform::input::HotKey>& list,
                       const platform::input::HotKey& hotkey) {
    for (const auto& h : list) {
      if (h == hotkey) return true;
    }
    return false;
  }
  std::mutex mutex_;
};

}  // namespace shortcuts_test
