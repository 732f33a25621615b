#include "speaker/microphone_access/access_check.h"

#include <fmt/format.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "core/blocking_pool.h"
#include "logging/audio_log.h"
#include "speaker/microphone_access/failure_notes.h"

namespace speaker::microphone::access {
namespace {

std::string_view log_word(const std::optional<std::string>& text) {
  return text.has_value() ? std::string_view(*text) : std::string_view("none");
}

std::string_view log_word(PrivacySwitch value) {
  switch (value) {
    case PrivacySwitch::allow:
      return "allow";
    case PrivacySwitch::deny:
      return "deny";
    case PrivacySwitch::unset:
      return "unset";
    case PrivacySwitch::not_applicable:
      return "n_a";
  }
  return "unset";
}

void set_cause(MicAccessCheck& check, std::string status, MicFailureCause cause) {
  check.status = std::move(status);
  check.cause = std::string(cause_label(cause));
}

}  // namespace

MicAccessCheck check_access(platform::audio::AudioServer& server, const core::clock::Clock& clock) {
  const core::clock::MonoTime started = clock.monotonic_now();
  MicAccessCheck check;
  const Result<std::vector<platform::audio::SourceInfo>> sources = server.list_sources();
  if (!sources.has_value()) {
    // Only a refusal blocks; a server that is down or silent leaves the
    // microphone to the capture itself.
    if (classify_error(sources.error()).cause == MicFailureCause::access_denied)
      set_cause(check, "blocked", MicFailureCause::access_denied);
  } else {
    std::uint32_t inputs = 0;
    for (const platform::audio::SourceInfo& source : *sources) {
      if (!source.monitor_of_sink.has_value()) ++inputs;
    }
    check.input_count = inputs;
    if (inputs == 0) set_cause(check, "no_device", MicFailureCause::no_device);
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - started);
  check.check_ms = took.count() > 0 ? static_cast<std::uint64_t>(took.count()) : 0;
  return check;
}

std::string access_log_message(const MicAccessCheck& check) {
  const std::string inputs =
      check.input_count.has_value() ? std::to_string(*check.input_count) : "unknown";
  return fmt::format(
      "[mic-access] check status={} cause={} blocked_by={} hresult={} privacy_device={} "
      "privacy_user={} privacy_desktop_apps={} privacy_app={} packaged={} inputs={} check_ms={}",
      check.status, log_word(check.cause), log_word(check.blocked_by), log_word(check.hresult),
      log_word(check.privacy.device), log_word(check.privacy.user),
      log_word(check.privacy.desktop_apps), log_word(check.privacy.app), check.packaged, inputs,
      check.check_ms);
}

boost::asio::awaitable<Result<MicAccessCheck>> check_microphone_access() {
  auto check = [] {
    MicAccessCheck result = check_access(*platform::audio::server(), core::clock::system_clock());
    logging::write_audio("{}", access_log_message(result));
    return result;
  };
  co_return co_await core::async::run_blocking(std::move(check),
                                               "Microphone access check did not finish: ");
}

boost::asio::awaitable<Status> open_microphone_privacy_settings() { co_return Status{}; }

}  // namespace speaker::microphone::access
