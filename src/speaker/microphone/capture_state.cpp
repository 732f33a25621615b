/*
 * Shuts a capture down in order: raise the stop signal, close the active queue, then wait for the
 * thread, which needs both signals given before the join.
 */
#include "speaker/microphone/capture_state.h"

namespace speaker::microphone::types {

MicCaptureState::~MicCaptureState() {
  if (auto slot = stop_flag->lock(); slot && slot->value() && *slot->value()) {
    (*slot->value())->store(true);
  }
  if (auto slot = active_queue->lock(); slot && slot->value() && *slot->value()) {
    (*slot->value())->close();
  }
  if (auto slot = capture_thread->lock(); slot && slot->value()) {
    std::thread& thread = slot->value()->thread;
    if (thread.joinable()) {
      // A thread cannot join itself, so if the destructor runs on the capture thread it is
      // detached instead.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }
}

}  // namespace speaker::microphone::types
