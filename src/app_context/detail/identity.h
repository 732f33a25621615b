// The application's identity, build settings and window table, as data.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/context.h"

namespace app_context::detail {

struct Identity {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<std::string> bundle_icons;
  BuildConfig build;
};

Identity identity();

// The windows of the configuration, in order.
std::vector<WindowDefinition> window_table();

// "major.minor.patch" with decimal numbers and nothing else; nothing otherwise.
constexpr std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    std::uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text[at] - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++at;
    }
    if (at == start || (at - start > 1 && text[start] == '0')) return std::nullopt;
    *parts[i] = value;
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

}  // namespace app_context::detail
