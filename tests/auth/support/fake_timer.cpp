#include "fake_timer.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace timer_test {

// One sleep: an Asio timer set to never expire, cancelled by advance() when due.
// `fired` tells that wake-up apart from a cancellation of the sleeper itself.
struct FakeTimer::Sleeper {
  explicit Sleeper(boost::asio::any_io_executor executor)
      : timer(executor, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::steady_timer timer;
  std::chrono::seconds due{0};
  std::chrono::seconds duration{0};
  bool fired = false;  // guarded by the FakeTimer's mutex_
};

boost::asio::awaitable<void> FakeTimer::sleep(std::chrono::seconds duration) const {
  auto sleeper = std::make_shared<Sleeper>(co_await boost::asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    sleeper->due = now_ + duration;
    sleeper->duration = duration;
    sleepers_.push_back(sleeper);
    history_.push_back(duration);
  }
  changed_.notify_all();
  // However this sleep ends (woken, cancelled, or its frame destroyed with its
  // runtime), the timer leaves the list while its runtime still exists.
  struct Deregister {
    const FakeTimer* timer;
    std::shared_ptr<Sleeper> sleeper;
    ~Deregister() {
      {
        std::lock_guard lock(timer->mutex_);
        std::erase(timer->sleepers_, sleeper);
      }
      timer->changed_.notify_all();
    }
  };
  const Deregister deregister{this, sleeper};
  bool fired = false;
  try {
    co_await sleeper->timer.async_wait(boost::asio::use_awaitable);
  } catch (const boost::system::system_error&) {
    std::lock_guard lock(mutex_);
    fired = sleeper->fired;
  }
  if (!fired) {
    // Cancelled by the one waiting for it: pass the cancellation on.
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

void FakeTimer::advance(std::chrono::seconds by) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
      if ((*it)->due <= now_) {
        (*it)->fired = true;
        due.push_back(*it);
        it = sleepers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (clock_ != nullptr) clock_->advance(by);
  for (const auto& sleeper : due) {
    boost::asio::post(sleeper->timer.get_executor(), [sleeper] { sleeper->timer.cancel(); });
  }
  changed_.notify_all();
}

std::vector<std::chrono::seconds> FakeTimer::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::seconds> durations;
  for (const auto& sleeper : sleepers_) durations.push_back(sleeper->duration);
  return durations;
}

bool FakeTimer::wait_for_pending(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30),
                           [&] { return sleepers_.size() >= count; });
}

bool FakeTimer::wait_for_pending(const std::vector<std::chrono::seconds>& durations) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
    if (sleepers_.size() != durations.size()) return false;
    for (std::size_t i = 0; i < durations.size(); ++i) {
      if (sleepers_[i]->duration != durations[i]) return false;
    }
    return true;
  });
}

std::vector<std::chrono::seconds> FakeTimer::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

}  // namespace timer_test
