/*
 * Keeps the identity last read and the instant it was first seen, and derives the gate from the
 * time between that instant and now.
 */
#include "speaker/device_recovery/device_stability.h"

namespace speaker::device_recovery {

std::string_view name(DeviceGate gate) {
  switch (gate) {
    case DeviceGate::Unavailable:
      return "Unavailable";
    case DeviceGate::Settling:
      return "Settling";
    case DeviceGate::Stable:
      return "Stable";
  }
  return "Unavailable";
}

DeviceGate DeviceStability::observe(std::chrono::steady_clock::time_point now,
                                    std::optional<std::string_view> identity) {
  if (!identity) {
    identity_.reset();
    since_.reset();
    return DeviceGate::Unavailable;
  }
  // A switch restarts the count: A at 0 ms settles, B at 400 ms settles, and B becomes stable at
  // 900 ms, not 500 ms.
  if (!identity_ || *identity_ != *identity) {
    identity_ = std::string(*identity);
    since_ = now;
    return DeviceGate::Settling;
  }
  if (!since_) return DeviceGate::Settling;
  return now - *since_ >= settle_time ? DeviceGate::Stable : DeviceGate::Settling;
}

}  // namespace speaker::device_recovery
