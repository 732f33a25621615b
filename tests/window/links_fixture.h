// Stand-ins for what the window commands reach outside the window module
// (window/links.h), and a way to drive their runtime tasks against the fake
// desktop: a scripted sign-in check, recording stand-ins for the detector and
// click-through requests, a timer that tests release instead of waiting, and a
// spawn that counts finished tasks and wakes the fake's main loop.
//
// The stand-ins are called from runtime threads and the main thread at once:
// every counter is atomic and every list is guarded by its owner's mutex.
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async_oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "support/fake_desktop.h"
#include "window/links.h"

namespace window_test {

using namespace std::chrono_literals;

// Bounds waits for work that must happen; the loop returns as soon as it has.
inline constexpr auto must_happen_within = std::chrono::seconds(30);

// A timer that never waits on the clock: each sleep is recorded and either ends
// at once or, when holding, waits until release(). A held sleep calls `wake`
// once it is waiting, so that a main loop waiting for it looks again.
class FakeTimer : public std::enable_shared_from_this<FakeTimer> {
 public:
  FakeTimer(bool hold, std::function<void()> wake) : hold_(hold), wake_(std::move(wake)) {}

  window::links::Sleep sleep() {
    return [self = shared_from_this()](std::chrono::milliseconds duration) {
      return self->wait(duration);
    };
  }

  std::vector<std::chrono::milliseconds> requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

  // Ends every sleep that is waiting now.
  void release() {
    std::vector<core::async::OneshotSender<bool>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& sender : held) sender.send(true);
  }

 private:
  boost::asio::awaitable<void> wait(std::chrono::milliseconds duration) {
    auto [sender, receiver] = core::async::make_oneshot<bool>();
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(duration);
      if (!hold_) co_return;
      held_.push_back(std::move(sender));
    }
    if (wake_) wake_();
    (void)co_await receiver.receive();
  }

  const bool hold_;
  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> requested_;    // guarded by mutex_
  std::vector<core::async::OneshotSender<bool>> held_;  // guarded by mutex_
};

// Answers the sign-in check from a script, one answer per call; the last answer
// repeats.
class SignInScript : public std::enable_shared_from_this<SignInScript> {
 public:
  explicit SignInScript(std::vector<Result<bool>> answers) : answers_(std::move(answers)) {}

  window::links::SignedIn check() {
    return [self = shared_from_this()] { return self->answer(); };
  }

  int calls() const { return calls_.load(); }

 private:
  boost::asio::awaitable<Result<bool>> answer() {
    const std::size_t n = static_cast<std::size_t>(calls_.fetch_add(1));
    co_return answers_.at(std::min(n, answers_.size() - 1));
  }

  const std::vector<Result<bool>> answers_;
  std::atomic<int> calls_{0};
};

// Counts what the commands asked of the detector and the click-through watch.
struct Requests {
  std::atomic<int> click_through = 0;
  std::atomic<int> start_capture = 0;
  std::atomic<int> pending_cleared = 0;
  mutable std::mutex mutex;
  std::vector<std::string> cooldowns;     // guarded by mutex
  std::atomic<int> audio_capturing = -1;  // -1: no audio state; 0 or 1: its flag

  std::vector<std::string> cooldown_apps() const {
    std::lock_guard lock(mutex);
    return cooldowns;
  }
};

// Links whose tasks run on `runtime` and count themselves in `finished` when they
// end, waking the fake's main loop.
struct TestLinks {
  TestLinks(core::async::Runtime& runtime, platform::desktop::fake::FakeDesktop& desktop,
            std::vector<Result<bool>> sign_in, bool hold_timer)
      : timer(std::make_shared<FakeTimer>(hold_timer, [&desktop] { desktop.post_to_main([] {}); })),
        script(std::make_shared<SignInScript>(std::move(sign_in))),
        requests(std::make_shared<Requests>()),
        finished(std::make_shared<std::atomic<int>>(0)) {
    links.signed_in = script->check();
    links.sleep = timer->sleep();
    auto r = requests;
    links.request_click_through_evaluate = [r] { ++r->click_through; };
    links.queue_start_capture_request = [r] { ++r->start_capture; };
    links.clear_pending_banner = [r] { ++r->pending_cleared; };
    links.start_banner_cooldown = [r](std::string_view app) {
      std::lock_guard lock(r->mutex);
      r->cooldowns.emplace_back(app);
    };
    links.system_audio_capturing = [r]() -> std::optional<bool> {
      const int flag = r->audio_capturing.load();
      if (flag < 0) return std::nullopt;
      return flag == 1;
    };
    links.spawn = [&runtime, &desktop, done = finished](boost::asio::awaitable<void> task) {
      (void)runtime.spawn(counted(std::move(task), done, &desktop));
    };
  }

  static boost::asio::awaitable<void> counted(boost::asio::awaitable<void> task,
                                              std::shared_ptr<std::atomic<int>> done,
                                              platform::desktop::Desktop* desktop) {
    co_await std::move(task);
    ++*done;
    desktop->post_to_main([] {});
  }

  std::shared_ptr<FakeTimer> timer;
  std::shared_ptr<SignInScript> script;
  std::shared_ptr<Requests> requests;
  std::shared_ptr<std::atomic<int>> finished;
  window::links::Links links;
};

// Runs `task` on `runtime` while pumping the fake's main loop; its result, or
// none when it did not finish in time.
template <class T>
std::optional<T> finish(core::async::Runtime& runtime,
                        platform::desktop::fake::FakeDesktop& desktop,
                        boost::asio::awaitable<T> task) {
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;  // guarded by mutex
  };
  auto slot = std::make_shared<Slot>();
  auto store = [](boost::asio::awaitable<T> inner, std::shared_ptr<Slot> into,
                  platform::desktop::Desktop* wake) -> boost::asio::awaitable<void> {
    T value = co_await std::move(inner);
    {
      std::lock_guard lock(into->mutex);
      into->value.emplace(std::move(value));
    }
    wake->post_to_main([] {});
  };
  (void)runtime.spawn(store(std::move(task), slot, &desktop));
  const auto done = [&] {
    std::lock_guard lock(slot->mutex);
    return slot->value.has_value();
  };
  if (!desktop.run_until(done, must_happen_within)) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  return std::move(slot->value);
}

}  // namespace window_test
