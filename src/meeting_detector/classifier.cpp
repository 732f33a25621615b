#include "meeting_detector/classifier.h"

#include <algorithm>
#include <array>

#include "core/text_case.h"
#include "core/utf8.h"

namespace meeting_detector::classifier {
namespace {

using core::text::ascii_lower;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The host followed directly by any of the suffixes.
template <std::size_t N>
bool contains_host_with(std::string_view text, std::string_view host,
                        const std::array<std::string_view, N>& suffixes) {
  return std::ranges::any_of(suffixes, [&](std::string_view suffix) {
    std::string joined(host);
    joined += suffix;
    return contains(text, joined);
  });
}

bool is_ascii_letters(std::string_view piece) {
  return std::ranges::all_of(
      piece, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The meeting code of a Meet address: three dash-separated groups of 3 or 4
// letters (abc-defg-hij).
bool is_meet_code(std::string_view code) {
  std::size_t pieces = 0;
  while (true) {
    const std::size_t dash = code.find('-');
    const std::string_view piece = code.substr(0, dash);
    if (piece.size() < 3 || piece.size() > 4 || !is_ascii_letters(piece)) return false;
    ++pieces;
    if (dash == std::string_view::npos) break;
    code.remove_prefix(dash + 1);
  }
  return pieces == 3;
}

bool is_google_meet(std::string_view address) {
  const std::size_t at = address.find(google_meet_host);
  if (at == std::string_view::npos) return false;
  std::string_view rest = address.substr(at + google_meet_host.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('/'));
  return is_meet_code(core::utf8::trim_white_space(rest));
}

}  // namespace

std::optional<MeetingApp> classify_url(std::string_view address) {
  if (is_google_meet(address)) return MeetingApp::GoogleMeet;
  const std::string lower = ascii_lower(address);
  if (contains_host_with(lower, teams_personal_host,
                         std::array<std::string_view, 1>{"/v2/meet/"})) {
    return MeetingApp::Teams;
  }
  if (contains(lower, teams_personal_host) &&
      (contains(lower, "meetingjoincode=") || contains(lower, "/meet?"))) {
    return MeetingApp::Teams;
  }
  if (contains_host_with(lower, teams_work_host,
                         std::array<std::string_view, 3>{"/l/meetup-join/", "/_#/pre-join-calling/",
                                                         "/v2/?meetingjoincode="})) {
    return MeetingApp::Teams;
  }
  if (contains_host_with(lower, zoom_host, std::array<std::string_view, 3>{"/j/", "/s/", "/wc/"})) {
    return MeetingApp::Zoom;
  }
  return std::nullopt;
}

std::optional<MeetingApp> classify_process_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == zoom_host || lower == "zoom" || lower == "zoom.exe" ||
      lower.starts_with("zoom workplace")) {
    return MeetingApp::Zoom;
  }
  if (lower == "msteams" || lower == "teams" || lower == "teams.exe" || lower == "ms-teams.exe" ||
      contains(lower, "microsoft teams")) {
    return MeetingApp::Teams;
  }
  return std::nullopt;
}

std::string redact_url(std::string_view address) {
  const std::string_view kept = address.substr(0, address.find('?'));
  if (kept.size() <= redacted_max_bytes) return core::utf8::to_valid(kept);
  std::size_t cut = 0;
  while (cut < kept.size()) {
    const core::utf8::Char next = core::utf8::next_char(kept.substr(cut));
    if (cut + next.bytes > redacted_max_bytes) break;
    cut += next.bytes;
  }
  std::string out = core::utf8::to_valid(kept.substr(0, cut));
  out += "…";
  return out;
}

bool looks_like_address(std::string_view value) {
  const std::string_view trimmed = core::utf8::trim_white_space(value);
  if (trimmed.size() < 4 || contains(trimmed, " ")) return false;
  if (trimmed.starts_with("http")) return true;
  return contains(trimmed, ".") && !trimmed.starts_with(".");
}

}  // namespace meeting_detector::classifier
