/*
 * Feeds one stability tracker a timeline of device identities and checks the gate after each step.
 * The tracker remembers the identity and when it first saw it, so a step's answer depends on the
 * steps before it.
 */
#include "speaker/device_recovery/device_stability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

namespace dr = speaker::device_recovery;
using namespace std::chrono_literals;
using dr::DeviceGate;

TEST(device_stability, the_gate_opens_after_half_a_second_of_one_device) {
  struct Step {
    std::chrono::milliseconds at;
    std::optional<std::string> identity;
    DeviceGate gate;
  };
  // A new identity restarts the half second: "b" appears at 700 ms and is stable at 1200 ms, the
  // limit included. A missing device forgets it, so "b" back at 1400 ms needs until 1900 ms. "bb"
  // after "b" shows that a shared prefix does not count as the same device.
  const Step steps[] = {
      {0ms, "a", DeviceGate::Settling},
      {400ms, "a", DeviceGate::Settling},
      {600ms, "a", DeviceGate::Stable},
      {700ms, "b", DeviceGate::Settling},
      {1100ms, "b", DeviceGate::Settling},
      {1200ms, "b", DeviceGate::Stable},
      {1300ms, std::nullopt, DeviceGate::Unavailable},
      {1400ms, "b", DeviceGate::Settling},
      {1899ms, "b", DeviceGate::Settling},
      {1900ms, "b", DeviceGate::Stable},
      {2000ms, "bb", DeviceGate::Settling},
  };
  dr::DeviceStability stability;
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(2)};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    const std::optional<std::string_view> id =
        s.identity ? std::optional<std::string_view>(*s.identity) : std::nullopt;
    EXPECT_EQ(stability.observe(t0 + s.at, id), s.gate);
  }
}

TEST(device_stability, gate_names) {
  EXPECT_EQ(dr::name(DeviceGate::Unavailable), "Unavailable");
  EXPECT_EQ(dr::name(DeviceGate::Settling), "Settling");
  EXPECT_EQ(dr::name(DeviceGate::Stable), "Stable");
}

}  // namespace
