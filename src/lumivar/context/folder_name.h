// Names of the per-meeting context folders under the agent work folder, and
// the short stable digest that also names the per-mode instruction folders.
// Pure functions: any thread, no I/O.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumivar::context {

// Eight lower-case hexadecimal digits: the first half of the zero-padded
// 16-digit form of SipHash-1-3 (keys 0, 0) over `text`'s bytes followed by one
// byte 0xFF. digest("abc") == "ef09e0f4".
std::string digest(std::string_view text);

// "general" for an absent, empty or white-space-only id; otherwise
// "meeting-<slug>-<digest of the id as given>", where the slug is the first 48
// characters of the id that are ASCII letters, digits, '-' or '_' (others are
// skipped, case kept), or "meeting-<digest>" when no character qualifies. The
// slug alphabet keeps the name a single path component.
std::string folder_name(std::optional<std::string_view> meeting_id);

}  // namespace lumivar::context
