// Why a system-audio capture loop returned to its supervisor: stopped for good
// (a stop request, the transport failed, the stream ended), or to be restarted
// after a device change or a stream that went silent.
#pragma once
#include <string_view>

namespace speaker::capture_common {

enum class CaptureExit { Stopped, RestartDeviceChanged, RestartSilentStream };

// The variant's name as log lines write it: "Stopped", "RestartDeviceChanged",
// "RestartSilentStream".
constexpr std::string_view name(CaptureExit exit) {
  switch (exit) {
    case CaptureExit::Stopped:
      return "Stopped";
    case CaptureExit::RestartDeviceChanged:
      return "RestartDeviceChanged";
    case CaptureExit::RestartSilentStream:
      return "RestartSilentStream";
  }
  return "Stopped";
}

}  // namespace speaker::capture_common
