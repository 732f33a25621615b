/*
 * Builds both functions on one normalisation, so an absent, blank or "default" identifier gets the
 * same label, and a chosen device shows in logs as a hash instead of its identifier.
 */
#include "speaker/runtime/system_capture/route_label.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/utf8.h"

namespace speaker::runtime::system_capture {

std::optional<std::string> normalize_device_id(const std::optional<std::string>& device_id) {
  if (!device_id) return std::nullopt;
  std::string trimmed(core::utf8::trim_white_space(*device_id));
  if (trimmed.empty() || trimmed == "default") return std::nullopt;
  return trimmed;
}

std::string route_label(const std::optional<std::string>& device_id) {
  const auto id = normalize_device_id(device_id);
  if (!id) return "system_default_output";
  std::uint32_t hash = 2166136261u;
  for (const char c : *id) {
    // Without the cast, a signed char above 0x7f would sign-extend and flip the hash's upper 24
    // bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return fmt::format("selected_endpoint:dev-{:08x}", hash);
}

}  // namespace speaker::runtime::system_capture
