#include "meeting_detector/linux_probe.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "meeting_detector/classifier.h"
#include "meeting_detector/detail/log.h"
#include "meeting_detector/detail/proc_scan.h"

namespace meeting_detector::linux_probe {
namespace {

struct BrowserRow {
  std::string_view executable;
  std::string_view short_name;
};

constexpr std::array<BrowserRow, 10> browsers{{
    {"chrome", "Chrome"},
    {"google-chrome", "Chrome"},
    {"chromium", "Chromium"},
    {"msedge", "Edge"},
    {"brave", "Brave"},
    {"vivaldi-bin", "Vivaldi"},
    {"firefox", "Firefox"},
    {"firefox-esr", "Firefox"},
    {"firefox-bin", "Firefox"},
    {"opera", "Opera"},
}};

void say(const Sources& sources, std::string message) {
  if (sources.log) {
    sources.log(std::move(message));
  } else {
    detail::log_detector("{}", message);
  }
}

std::optional<MeetingApp> from_processes(const Sources& sources) {
  if (!sources.processes) return std::nullopt;
  for (const ProcessNames& process : sources.processes()) {
    if (auto app = classifier::classify_process_name(process.executable)) return app;
    if (auto app = classifier::classify_process_name(process.command)) return app;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> browser_short_name(std::string_view executable) {
  for (const BrowserRow& row : browsers) {
    if (row.executable == executable) return std::string(row.short_name);
  }
  return std::nullopt;
}

std::optional<MeetingApp> detect(const Sources& sources) {
  if (!sources.audio) return std::nullopt;
  Result<AudioActivity> audio = sources.audio();
  if (!audio.has_value()) {
    say(sources, fmt::format("linux.pulse_query_failed err={}", audio.error()));
    return std::nullopt;
  }
  if (!audio->output_running) return std::nullopt;
  for (const std::string& program : audio->stream_programs) {
    if (auto app = classifier::classify_process_name(program)) {
      say(sources, fmt::format("linux.audio+stream_match app={}", display_name(*app)));
      return app;
    }
  }
  if (auto app = from_processes(sources)) {
    say(sources, fmt::format("linux.audio+process_match app={}", display_name(*app)));
    return app;
  }
  if (!sources.frontmost_browser || !sources.browser_address) return std::nullopt;
  const std::optional<Browser> browser = sources.frontmost_browser();
  if (!browser.has_value() || browser->pid <= 0) return std::nullopt;
  const std::optional<std::string> address = sources.browser_address(browser->pid);
  if (!address.has_value()) return std::nullopt;
  const std::string logged = classifier::redact_url(*address);
  if (auto app = classifier::classify_url(*address)) {
    say(sources, fmt::format("linux.audio+atspi_url_match browser={} pid={} app={} url={}",
                             browser->short_name, browser->pid, display_name(*app), logged));
    return app;
  }
  say(sources, fmt::format("linux.audio_browser_no_url_match browser={} pid={} url={}",
                           browser->short_name, browser->pid, logged));
  return std::nullopt;
}

std::optional<MeetingApp> detect_simple(const Sources& sources) { return from_processes(sources); }

}  // namespace meeting_detector::linux_probe
