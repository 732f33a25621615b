// Turns repeated readings of the default input device into a gate that opens
// once the same device has stayed the default for half a second: the device has
// to be read at least twice, 500 ms or more apart, with only readings of that
// same device between. A change of device, or no device, starts the count again.
//
// States: no device (Unavailable), a device seen for less than 500 ms
// (Settling), a device seen for 500 ms or more (Stable). A plain value used by
// one thread; the caller passes the current instant.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace speaker::device_recovery {

enum class DeviceGate { Unavailable, Settling, Stable };

// "Unavailable", "Settling" or "Stable", as the device-gate log line writes it.
std::string_view name(DeviceGate gate);

class DeviceStability {
 public:
  static constexpr std::chrono::milliseconds settle_time{500};

  DeviceGate observe(std::chrono::steady_clock::time_point now,
                     std::optional<std::string_view> identity);

 private:
  std::optional<std::string> identity_;
  std::optional<std::chrono::steady_clock::time_point> since_;
};

}  // namespace speaker::device_recovery
