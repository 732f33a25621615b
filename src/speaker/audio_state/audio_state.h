// The shared state of system-audio capture, one per process, registered at
// start-up before any command runs and never replaced. Three independent
// members, each a shared object with its own mutex and value, so a task can keep
// one member without the others:
//
//   capture_task  the running capture task (null: none); the capture commands
//                 store, take and clear it
//   vad_config    the settings the next capture copies when it starts; a running
//                 capture never reads it again
//   is_capturing  true while system-audio capture runs; channel registration is
//                 refused meanwhile, and the window code reads it
//
// Any thread. Each member's mutex is held only for a copy or a store, except
// where the capture and channel code say they hold it across a sequence (the
// lock order there: is_capturing before vad_config, and the channel's
// registration lock before is_capturing).
#pragma once
#include <memory>
#include <mutex>
#include <utility>

#include "speaker/audio_state/vad_config.h"

namespace speaker::audio_state {

// One member: a value behind its own mutex.
template <class T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};  // guarded by mutex

  T get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }
};

// The running capture task, as the state keeps it; the capture commands give it
// its behaviour.
class CaptureTask {
 public:
  virtual ~CaptureTask() = default;
};

struct AudioState {
  std::shared_ptr<Guarded<std::shared_ptr<CaptureTask>>> capture_task =
      std::make_shared<Guarded<std::shared_ptr<CaptureTask>>>();
  std::shared_ptr<Guarded<VadConfig>> vad_config = std::make_shared<Guarded<VadConfig>>();
  std::shared_ptr<Guarded<bool>> is_capturing = std::make_shared<Guarded<bool>>();
};

}  // namespace speaker::audio_state
