#include "speaker/microphone/stream/exit.h"

#include <fmt/format.h>

namespace speaker::microphone::stream {
namespace {

// The whole part, and the fraction of `unit` without trailing zeros.
std::string with_fraction(std::int64_t count, std::int64_t unit, int digits,
                          std::string_view suffix) {
  const std::int64_t whole = count / unit;
  std::int64_t frac = count % unit;
  std::string text = std::to_string(whole);
  if (frac != 0) {
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += '.';
    text += f;
  }
  text += suffix;
  return text;
}

}  // namespace

std::string debug_duration(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count() < 0 ? 0 : d.count();
  if (ns >= 1'000'000'000) return with_fraction(ns, 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns, 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns, 1'000, 3, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

std::string debug_exit(const MicCaptureExit& exit) {
  switch (exit.kind) {
    case ExitKind::Stopped:
      return "Stopped";
    case ExitKind::Failed:
      return fmt::format("Failed(\"{}\")", exit.code);
    case ExitKind::QueueSaturated:
      return fmt::format("QueueSaturated {{ active_for: {} }}", debug_duration(exit.active_for));
    case ExitKind::DefaultInputChanged:
      return fmt::format("DefaultInputChanged {{ active_for: {} }}",
                         debug_duration(exit.active_for));
  }
  return "Stopped";
}

}  // namespace speaker::microphone::stream
