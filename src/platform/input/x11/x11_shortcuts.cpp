#include "platform/input/x11/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// Xlib defines Status as a macro for int; ours is the Result type.
#undef Status
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.h"
#include "logging/logging.h"
#include "platform/x11/error_trap.h"

namespace platform::input::x11 {
namespace {

constexpr unsigned relevant_mask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

using ::platform::x11::trapped;

struct Grab {
  HotKey hotkey;
  KeyCode keycode = 0;
  unsigned mask = 0;
};

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts(Display* display, int wake_read, int wake_write)
      : display_(display), wake_read_(wake_read), wake_write_(wake_write) {
    int supported = 0;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    if (supported == 0) logging::write("[shortcuts] detectable auto-repeat is not supported");
    num_lock_mask_ = find_num_lock_mask();
    thread_ = core::thread_name::spawn("global-shortcuts", [this] { run(); });
  }

  ~X11Shortcuts() override {
    (void)on_thread([this] {
      for (const Grab& grab : grabs_) ungrab(grab);
      XSync(display_, False);
      stopping_ = true;
    });
    thread_.join();
    XCloseDisplay(display_);
    ::close(wake_read_);
    ::close(wake_write_);
  }

  Status register_hotkey(const HotKey& hotkey) override {
    return on_thread([this, &hotkey]() -> Status {
      for (const Grab& grab : grabs_) {
        if (grab.hotkey == hotkey) return error(already_registered(hotkey));
      }
      const std::optional<std::string_view> name = x_keysym_name(hotkey.code);
      const KeySym keysym =
          name.has_value() ? XStringToKeysym(std::string(*name).c_str()) : NoSymbol;
      const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
      if (keycode == 0) return error(fmt::format("Unknown key: {}", hotkey.code));
      const Grab grab{hotkey, keycode, mask_of(hotkey.modifiers)};
      const int failed = trapped(display_, [&] { this->grab(grab); });
      if (failed != 0) {
        // A variant that was taken before the refusal is ours: give it back.
        (void)trapped(display_, [&] { ungrab(grab); });
        if (failed == BadAccess) return error(already_registered(hotkey));
        return error(fmt::format("X error {} while grabbing {}", failed, to_text(hotkey)));
      }
      grabs_.push_back(grab);
      return {};
    });
  }

  Status unregister_hotkey(const HotKey& hotkey) override {
    return on_thread([this, &hotkey]() -> Status {
      for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        if (it->hotkey != hotkey) continue;
        const Grab grab = *it;
        grabs_.erase(it);
        const int failed = trapped(display_, [&] { ungrab(grab); });
        if (failed != 0) {
          return error(fmt::format("X error {} while ungrabbing {}", failed, to_text(hotkey)));
        }
        return {};
      }
      return error(fmt::format("HotKey not registered: {}", to_text(hotkey)));
    });
  }

  void set_handler(ShortcutHandler handler) override {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

 private:
  static std::string already_registered(const HotKey& hotkey) {
    return std::string(already_registered_prefix) + to_text(hotkey);
  }

  static unsigned mask_of(Modifiers modifiers) {
    unsigned mask = 0;
    if (modifiers.has(Modifier::shift)) mask |= ShiftMask;
    if (modifiers.has(Modifier::control)) mask |= ControlMask;
    if (modifiers.has(Modifier::alt)) mask |= Mod1Mask;
    if (modifiers.has(Modifier::super)) mask |= Mod4Mask;
    return mask;
  }

  // The modifier bit the keymap gives NumLock (Mod2 on most layouts).
  unsigned find_num_lock_mask() const {
    const KeyCode num_lock = XKeysymToKeycode(display_, XStringToKeysym("Num_Lock"));
    XModifierKeymap* map = XGetModifierMapping(display_);
    unsigned mask = 0;
    if (map != nullptr && num_lock != 0) {
      for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < map->max_keypermod; ++k) {
          if (map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1U << m;
        }
      }
    }
    if (map != nullptr) XFreeModifiermap(map);
    return mask;
  }

  std::array<unsigned, 4> lock_variants() const {
    return {0U, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  }

  void grab(const Grab& grab) const {
    const Window root = DefaultRootWindow(display_);
    for (const unsigned extra : lock_variants()) {
      XGrabKey(display_, grab.keycode, grab.mask | extra, root, False, GrabModeAsync,
               GrabModeAsync);
    }
  }

  void ungrab(const Grab& grab) const {
    const Window root = DefaultRootWindow(display_);
    for (const unsigned extra : lock_variants()) {
      XUngrabKey(display_, grab.keycode, grab.mask | extra, root);
    }
  }

  // Runs `job` on the X thread and waits for its answer.
  template <class F>
  auto on_thread(F&& job) -> decltype(job()) {
    using R = decltype(job());
    if (std::this_thread::get_id() == thread_.get_id()) return job();
    std::packaged_task<R()> task(std::forward<F>(job));
    std::future<R> answer = task.get_future();
    {
      const std::lock_guard lock(mutex_);
      jobs_.emplace_back([&task] { task(); });
    }
    const char byte = 1;
    (void)!::write(wake_write_, &byte, 1);
    return answer.get();
  }

  void run() {
    const std::array<pollfd, 2> watched_init{pollfd{ConnectionNumber(display_), POLLIN, 0},
                                             pollfd{wake_read_, POLLIN, 0}};
    while (!stopping_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) on_key(event.xkey);
      }
      std::array<pollfd, 2> watched = watched_init;
      const int ready = ::poll(watched.data(), watched.size(), -1);
      if (ready < 0 && errno != EINTR) break;
      if ((watched[1].revents & POLLIN) != 0) {
        std::array<char, 64> drain{};
        (void)!::read(wake_read_, drain.data(), drain.size());
      }
      std::deque<std::function<void()>> jobs;
      {
        const std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
    }
    // A job queued after the last pass still gets its answer.
    const std::lock_guard lock(mutex_);
    for (auto& job : jobs_) job();
    jobs_.clear();
  }

  void on_key(const XKeyEvent& key) {
    const auto keycode = static_cast<KeyCode>(key.keycode);
    if (key.type == KeyPress) {
      // With detectable auto-repeat a held key repeats presses only.
      if (pressed_.contains(keycode)) return;
      const unsigned mask = key.state & relevant_mask;
      for (const Grab& grab : grabs_) {
        if (grab.keycode != keycode || grab.mask != mask) continue;
        pressed_.emplace(keycode, grab.hotkey);
        deliver(grab.hotkey, KeyState::pressed);
        return;
      }
      return;
    }
    const auto it = pressed_.find(keycode);
    if (it == pressed_.end()) return;
    const HotKey hotkey = it->second;
    pressed_.erase(it);
    deliver(hotkey, KeyState::released);
  }

  void deliver(const HotKey& hotkey, KeyState state) {
    ShortcutHandler handler;
    {
      const std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(hotkey, state);
  }

  Display* display_;
  int wake_read_;
  int wake_write_;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  ShortcutHandler handler_;                 // guarded by mutex_
  // The X thread's own state.
  unsigned num_lock_mask_ = 0;
  std::vector<Grab> grabs_;
  std::map<KeyCode, HotKey> pressed_;
  bool stopping_ = false;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> create(const X11Options& options) {
  const std::string name = options.display.value_or("");
  Display* display = XOpenDisplay(options.display.has_value() ? name.c_str() : nullptr);
  if (display == nullptr) {
    return error(fmt::format("cannot open the display {}", options.display.value_or("")));
  }
  std::array<int, 2> wake{-1, -1};
  if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    const int code = errno;
    XCloseDisplay(display);
    return error(fmt::format("cannot create a wake pipe: {}", std::strerror(code)));
  }
  return std::unique_ptr<GlobalShortcuts>(new X11Shortcuts(display, wake[0], wake[1]));
}

}  // namespace platform::input::x11
