// The two one-shot readiness notifications of a microphone capture: "stream
// opened" (an attempt has its input stream running) and "first audio" (the
// voice-activity worker processed the capture's first packet). Each carries
// success or a failure text from the capture thread to one waiting command.
//
// The sending side is shared by the capture thread and its helpers: resolve()
// delivers the first result only and answers whether it was that one; later
// results are dropped. When every sending side is gone without a result, the
// receiver sees the notification closed (an empty optional).
//
// Any thread; resolve() never waits except for the slot's short lock.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/async_oneshot.h"
#include "core/result.h"
#include "speaker/microphone/recovery/recovery.h"

namespace speaker::microphone::types {

using StartupReceiver = core::async::OneshotReceiver<Status>;

// The shared sending slot of one notification.
class StartupSlot {
 public:
  explicit StartupSlot(core::async::OneshotSender<Status> sender) : sender_(std::move(sender)) {}
  bool resolve(Status result);

 private:
  std::mutex mutex_;
  std::optional<core::async::OneshotSender<Status>> sender_;  // guarded by mutex_
};

// First audio (MicCaptureStartup).
class MicCaptureStartup {
 public:
  static std::pair<MicCaptureStartup, StartupReceiver> channel();
  bool resolve(Status result) const { return slot_->resolve(std::move(result)); }

 private:
  explicit MicCaptureStartup(std::shared_ptr<StartupSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<StartupSlot> slot_;
};

// Stream opened (MicStreamOpened); carries the capture's recovery record, which
// opened() tells that a stream of the attempt initialised.
class MicStreamOpened {
 public:
  static std::pair<MicStreamOpened, StartupReceiver> channel_with_recovery(
      std::shared_ptr<recovery::MicRecovery> recovery);
  bool resolve(Status result) const { return slot_->resolve(std::move(result)); }
  // Resolves with success, then tells the recovery record (whether or not this
  // was the first resolution).
  void opened() const;
  const std::shared_ptr<recovery::MicRecovery>& recovery() const { return recovery_; }

 private:
  MicStreamOpened(std::shared_ptr<StartupSlot> slot,
                  std::shared_ptr<recovery::MicRecovery> recovery)
      : slot_(std::move(slot)), recovery_(std::move(recovery)) {}
  std::shared_ptr<StartupSlot> slot_;
  std::shared_ptr<recovery::MicRecovery> recovery_;
};

}  // namespace speaker::microphone::types
