// The interface's microphone access commands. Linux has no per-application
// microphone privacy, so the check asks the sound server what it can:
//
//   "blocked"      the server refuses this client (cause access_denied)
//   "no_device"    it lists no source besides sinks' monitors (cause no_device)
//   "not_checked"  anything else, an unreachable server included: a check
//                  that cannot run never blocks the microphone
//
// inputCount is the number of sources that are not monitors (null when the
// server could not be asked) and checkMs how long the check took. The privacy
// switches are always unset, unset, unset and not_applicable, and nothing is
// packaged. Each check writes one "[mic-access]" line to the audio log.
//
// Both commands run as tasks; the check runs on the blocking pool (at most one
// bounded sound-server round trip). open_microphone_privacy_settings has
// nothing to open and answers null.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/audio/audio_server.h"

namespace speaker::microphone::access {

enum class PrivacySwitch : std::uint8_t { allow = 0, deny = 1, unset = 2, not_applicable = 3 };

constexpr auto json_enum(core::json::Tag<PrivacySwitch>) {
  return core::json::enum_names<PrivacySwitch>({{PrivacySwitch::allow, "allow"},
                                                {PrivacySwitch::deny, "deny"},
                                                {PrivacySwitch::unset, "unset"},
                                                {PrivacySwitch::not_applicable, "not_applicable"}});
}

struct MicPrivacy {
  PrivacySwitch device = PrivacySwitch::unset;
  PrivacySwitch user = PrivacySwitch::unset;
  PrivacySwitch desktop_apps = PrivacySwitch::unset;
  PrivacySwitch app = PrivacySwitch::not_applicable;
  friend bool operator==(const MicPrivacy&, const MicPrivacy&) = default;
};

constexpr auto json_record(core::json::Tag<MicPrivacy>) {
  using core::json::field;
  return core::json::record<MicPrivacy>(
      "MicPrivacy", field<&MicPrivacy::device>("device"), field<&MicPrivacy::user>("user"),
      field<&MicPrivacy::desktop_apps>("desktopApps"), field<&MicPrivacy::app>("app"));
}

struct MicAccessCheck {
  std::string status = "not_checked";
  std::optional<std::string> cause;
  std::optional<std::string> blocked_by;
  std::optional<std::string> hresult;
  MicPrivacy privacy;
  bool packaged = false;
  std::optional<std::uint32_t> input_count;
  std::uint64_t check_ms = 0;
  friend bool operator==(const MicAccessCheck&, const MicAccessCheck&) = default;
};

constexpr auto json_record(core::json::Tag<MicAccessCheck>) {
  using core::json::field;
  return core::json::record<MicAccessCheck>(
      "MicAccessCheck", field<&MicAccessCheck::status>("status"),
      field<&MicAccessCheck::cause>("cause"), field<&MicAccessCheck::blocked_by>("blockedBy"),
      field<&MicAccessCheck::hresult>("hresult"), field<&MicAccessCheck::privacy>("privacy"),
      field<&MicAccessCheck::packaged>("packaged"),
      field<&MicAccessCheck::input_count>("inputCount"),
      field<&MicAccessCheck::check_ms>("checkMs"));
}

// The check against `server`, timed on `clock`; writes nothing.
MicAccessCheck check_access(platform::audio::AudioServer& server, const core::clock::Clock& clock);

// The audio-log message of a check ("[mic-access] check status=... check_ms=...").
std::string access_log_message(const MicAccessCheck& check);

// Fails with "Microphone access check did not finish: " and the job's failure.
boost::asio::awaitable<Result<MicAccessCheck>> check_microphone_access();
boost::asio::awaitable<Status> open_microphone_privacy_settings();

}  // namespace speaker::microphone::access
