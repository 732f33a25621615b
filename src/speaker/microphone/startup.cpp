/*
 * Delivers one readiness result through a slot that several holders may share. Each channel
 * function pairs such a slot with its receiver.
 */
#include "speaker/microphone/startup.h"

namespace speaker::microphone::types {

bool StartupSlot::resolve(Status result) {
  std::optional<core::async::OneshotSender<Status>> sender;
  {
    std::lock_guard lock(mutex_);
    if (!sender_) return false;
    sender = std::move(sender_);
    // A moved-from optional still holds a value, so without this reset a second call would pass
    // the test above and send again.
    sender_.reset();
  }
  (void)sender->send(std::move(result));  // a receiver that is gone is no failure
  return true;
}

std::pair<MicCaptureStartup, StartupReceiver> MicCaptureStartup::channel() {
  auto [tx, rx] = core::async::make_oneshot<Status>();
  return {MicCaptureStartup(std::make_shared<StartupSlot>(std::move(tx))), std::move(rx)};
}

std::pair<MicStreamOpened, StartupReceiver> MicStreamOpened::channel_with_recovery(
    std::shared_ptr<recovery::MicRecovery> recovery) {
  auto [tx, rx] = core::async::make_oneshot<Status>();
  return {MicStreamOpened(std::make_shared<StartupSlot>(std::move(tx)), std::move(recovery)),
          std::move(rx)};
}

void MicStreamOpened::opened() const {
  (void)resolve({});
  // The record is optional; a channel made with a null one skips this.
  if (recovery_) recovery_->stream_initialized();
}

}  // namespace speaker::microphone::types
