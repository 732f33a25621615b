// The X11 global-shortcut service against a real X server: grabs fire with and
// without the lock modifiers, a held key gives one press and one release, and a
// combination another client holds is refused at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/x_session.h"
#include "platform/input/global_shortcuts.h"

namespace {

namespace pi = platform::input;
using namespace std::chrono_literals;

// What the service's thread handed over, for the test thread to wait on.
class Heard {
 public:
  void add(const pi::HotKey& hotkey, pi::KeyState state) {
    const std::lock_guard lock(mutex_);
    events_.push_back(pi::to_text(hotkey) +
                      (state == pi::KeyState::pressed ? " pressed" : " released"));
    changed_.notify_all();
  }
  // Waits until `count` events arrived (or 10 s passed); answers all of them.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
    return events_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

pi::HotKey super_with(const char* code, bool shift = false) {
  pi::Modifiers mods = pi::Modifiers{}.with(pi::Modifier::super);
  if (shift) mods = mods.with(pi::Modifier::shift);
  return {mods, code};
}

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.ready());
    auto created = pi::create_x11({.display = session.display()});
    ASSERT_TRUE(created.has_value()) << created.error();
    service = std::move(*created);
    service->set_handler([this](const pi::HotKey& k, pi::KeyState s) { heard.add(k, s); });
  }
  std::string xdotool(const std::string& args) const {
    return app_test::shell_output("DISPLAY=" + session.display() + " xdotool " + args + " 2>&1");
  }

  app_test::XSession session;
  Heard heard;
  std::unique_ptr<pi::GlobalShortcuts> service;
};

TEST_F(X11Shortcuts, a_grabbed_combination_fires_whatever_the_lock_keys) {
  ASSERT_TRUE(service->register_hotkey(super_with("Backslash")).has_value());
  xdotool("key super+backslash");
  const std::vector<std::string> once = {"super+Backslash pressed", "super+Backslash released"};
  EXPECT_EQ(heard.wait_for(2), once);

  // NumLock and CapsLock on: the grab's lock variants still catch the key.
  heard.clear();
  xdotool("key Num_Lock key Caps_Lock key super+backslash key Caps_Lock key Num_Lock");
  EXPECT_EQ(heard.wait_for(2), once);

  // Other modifiers make another combination, which nobody grabbed.
  heard.clear();
  ASSERT_TRUE(service->register_hotkey(super_with("KeyM", true)).has_value());
  xdotool("key super+alt+backslash key super+shift+m");
  const std::vector<std::string> only_m = {"super+shift+KeyM pressed", "super+shift+KeyM released"};
  EXPECT_EQ(heard.wait_for(2), only_m);
}

TEST_F(X11Shortcuts, a_held_key_gives_one_press_and_one_release) {
  ASSERT_TRUE(service->register_hotkey(super_with("ArrowUp")).has_value());
  // Held well past the server's auto-repeat delay.
  xdotool("keydown super+Up sleep 1 keyup super+Up");
  const std::vector<std::string> events = heard.wait_for(2);
  const std::vector<std::string> expected = {"super+ArrowUp pressed", "super+ArrowUp released"};
  EXPECT_EQ(events, expected);
}

TEST_F(X11Shortcuts, a_combination_held_elsewhere_is_refused_at_once) {
  auto other = pi::create_x11({.display = session.display()});
  ASSERT_TRUE(other.has_value()) << other.error();
  ASSERT_TRUE((*other)->register_hotkey(super_with("KeyK", true)).has_value());

  const Status refused = service->register_hotkey(super_with("KeyK", true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "HotKey already registered: super+shift+KeyK");
  // Refused for this service, the combination stays the other client's.
  (*other)->set_handler([this](const pi::HotKey& k, pi::KeyState s) { heard.add(k, s); });
  xdotool("key super+shift+k");
  EXPECT_EQ(heard.wait_for(1).front(), "super+shift+KeyK pressed");

  // Once the other client lets go, it can be taken here.
  ASSERT_TRUE((*other)->unregister_hotkey(super_with("KeyK", true)).has_value());
  EXPECT_TRUE(service->register_hotkey(super_with("KeyK", true)).has_value());
  // Held twice by one service is refused too.
  const Status again = service->register_hotkey(super_with("KeyK", true));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "HotKey already registered: super+shift+KeyK");
}

TEST_F(X11Shortcuts, unregistering_releases_the_key_and_unknown_ones_are_refused) {
  ASSERT_TRUE(service->register_hotkey(super_with("F5")).has_value());
  ASSERT_TRUE(service->unregister_hotkey(super_with("F5")).has_value());
  const Status missing = service->unregister_hotkey(super_with("F5"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "HotKey not registered: super+F5");
  xdotool("key super+F5 key super+backslash");
  ASSERT_TRUE(service->register_hotkey(super_with("Backslash")).has_value());
  xdotool("key super+backslash");
  EXPECT_EQ(heard.wait_for(1).front(), "super+Backslash pressed");
}

}  // namespace
