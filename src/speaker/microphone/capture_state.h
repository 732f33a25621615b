// The process-wide state through which the microphone commands find the
// running capture: four independent members, each its own shared object with
// one mutex and one optional value, so the capture thread can keep one member
// (the active queue) without the others.
//
//   stop_flag       the current capture thread's stop signal
//   capture_thread  that thread
//   active_queue    the packet queue of the attempt running now
//   first_audio     the first-audio receiver of the latest start
//
// A member is broken when code failed (threw) while holding its lock; every
// later lock of it answers the lock error ("Lock error: " and the reason).
// Lock order: stop_flag before active_queue and before capture_thread;
// first_audio and stop_flag are never held together.
#pragma once
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/result.h"
#include "speaker/audio_clock/packet_queue.h"
#include "speaker/microphone/startup.h"

namespace speaker::microphone::types {

inline constexpr const char* broken_lock_text = "poisoned lock: another task failed inside";

template <class T>
class Member {
 public:
  // Holds the member's lock; marks the member broken when it is released while
  // an exception propagates.
  class Guard {
   public:
    explicit Guard(Member& m)
        : member_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    ~Guard() {
      if (member_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        member_->broken_ = true;
      }
    }
    std::optional<T>& value() { return member_->value_; }
    // Releases the lock before the guard ends.
    void unlock() { lock_.unlock(); }

   private:
    Member* member_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The guard, or "Lock error: ..." when the member is broken.
  Result<Guard> lock() {
    Guard guard(*this);
    if (broken_) return error(std::string("Lock error: ") + broken_lock_text);
    return guard;
  }
  // Marks the member broken (tests).
  void break_for_tests() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  bool broken_ = false;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The capture thread and, once it ended by a failure, that failure's text
// (written by the thread before it ends, read after the join).
struct CaptureThreadHandle {
  std::thread thread;
  std::shared_ptr<std::optional<std::string>> failure =
      std::make_shared<std::optional<std::string>>();
};
using QueueRef = std::shared_ptr<audio_clock::AudioPacketQueue>;
using ActiveQueueCell = std::shared_ptr<Member<QueueRef>>;

struct MicCaptureState {
  MicCaptureState() = default;
  MicCaptureState(const MicCaptureState&) = delete;
  MicCaptureState& operator=(const MicCaptureState&) = delete;
  // At shutdown a capture still running is stopped and its thread joined (a
  // running thread must not outlive the state it was started from).
  ~MicCaptureState();

  std::shared_ptr<Member<StopFlag>> stop_flag = std::make_shared<Member<StopFlag>>();
  std::shared_ptr<Member<CaptureThreadHandle>> capture_thread =
      std::make_shared<Member<CaptureThreadHandle>>();
  ActiveQueueCell active_queue = std::make_shared<Member<QueueRef>>();
  std::shared_ptr<Member<StartupReceiver>> first_audio =
      std::make_shared<Member<StartupReceiver>>();
};

}  // namespace speaker::microphone::types
