#include "updates/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace updates::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

Result<std::uint64_t> read_number(std::string_view text, std::string_view what) {
  if (text.empty()) return error(fmt::format("empty {} number", what));
  if (!all_digits(text))
    return error(fmt::format("the {} number \"{}\" is not a number", what, text));
  if (text.size() > 1 && text.front() == '0') {
    return error(fmt::format("leading zero in the {} number", what));
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return error(fmt::format("the {} number is too large", what));
  }
  return value;
}

Result<std::vector<std::string>> read_identifiers(std::string_view text, std::string_view what,
                                                  bool numeric_rules) {
  std::vector<std::string> identifiers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return error(fmt::format("empty {} identifier", what));
    for (const char c : identifier) {
      if (!is_identifier_char(c)) {
        return error(fmt::format("the {} identifier \"{}\" holds '{}'", what, identifier, c));
      }
    }
    if (numeric_rules && identifier.size() > 1 && identifier.front() == '0' &&
        all_digits(identifier)) {
      return error(fmt::format("leading zero in the {} identifier \"{}\"", what, identifier));
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (const auto c = major <=> other.major; c != 0) return c;
  if (const auto c = minor <=> other.minor; c != 0) return c;
  if (const auto c = patch <=> other.patch; c != 0) return c;
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  return pre_release.size() <=> other.pre_release.size();
}

Result<Version> parse(std::string_view text) {
  std::string_view rest = text;
  std::string_view build;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (build.empty()) return error("empty build metadata");
  }
  std::string_view pre;
  bool has_pre = false;
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  Version version;
  const std::size_t first = rest.find('.');
  const std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos) {
    return error(fmt::format("\"{}\" is not major.minor.patch", rest));
  }
  BV_ASSIGN_OR_RETURN(version.major, read_number(rest.substr(0, first), "major"));
  BV_ASSIGN_OR_RETURN(version.minor,
                      read_number(rest.substr(first + 1, second - first - 1), "minor"));
  BV_ASSIGN_OR_RETURN(version.patch, read_number(rest.substr(second + 1), "patch"));
  if (has_pre) {
    BV_ASSIGN_OR_RETURN(version.pre_release, read_identifiers(pre, "pre-release", true));
  }
  if (!build.empty()) {
    BV_ASSIGN_OR_RETURN(version.build, read_identifiers(build, "build", false));
  }
  return version;
}

}  // namespace updates::semver
