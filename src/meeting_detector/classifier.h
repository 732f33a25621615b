// Which meeting app an address or a program name belongs to, and the form in
// which an address may enter the log. Addresses, window texts and program names
// come from other programs and are untrusted: they are only classified here and
// logged through redact_url(), never used for anything else.
//
// classify_url tries, in order: a Google Meet meeting code on the Meet host
// (matched case-sensitively, as received), then on an ASCII-lowercased copy the
// Teams personal and work join forms and the Zoom join paths. "Contains" is a
// plain substring test, so sub-domains, schemes and surrounding text still match.
//
// Pure functions of their arguments; any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "meeting_detector/app.h"

namespace meeting_detector::classifier {

inline constexpr std::string_view google_meet_host = "meet.google.com";
inline constexpr std::string_view teams_personal_host = "teams.live.com";
inline constexpr std::string_view teams_work_host = "teams.microsoft.com";
inline constexpr std::string_view zoom_host = "zoom.us";

std::optional<MeetingApp> classify_url(std::string_view address);

// Zoom or Teams (never Google Meet, which has no desktop program).
std::optional<MeetingApp> classify_process_name(std::string_view name);

// The most bytes of an address that reach the log.
inline constexpr std::size_t redacted_max_bytes = 80;

// The text before the first "?"; longer than redacted_max_bytes, it is cut at the
// last UTF-8 character boundary at or before that many bytes and "…" follows.
// Invalid UTF-8 in the kept part is replaced, so the result is always valid text.
std::string redact_url(std::string_view address);

// Whether a text field's value looks like an address: trimmed, at least 4
// bytes, no space, and either it begins with "http" or it holds a "." that is
// not its first byte.
bool looks_like_address(std::string_view value);

}  // namespace meeting_detector::classifier
