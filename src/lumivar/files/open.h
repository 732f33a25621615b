// Opening an item from the file browser: inside the application (OpenResult,
// the answer of fs_open_inside: show it in the viewer, enter the folder, or say
// why not) or outside, with the desktop's default application for its type
// (fs_open, through "xdg-open" with the path as its only argument, started
// detached: the call returns once the program started and never waits for it).
//
// JSON: {"kind":"view","path"}, {"kind":"folder","path"} or
// {"kind":"unsupported","reason"}. Errors: resolve()'s (lumivar/files/path.h),
// and for open_outside "open '{}': {}" when the program can't be started (or,
// through the desktop's opener, "invalid URL" for a path holding a control
// character, which the opener never hands to a helper program).
//
// Threads: any; both read the disk (commands run them on the blocking pool).
// open_outside() starts the program through platform/desktop/opener.h, whose
// small detached thread collects its exit, so it leaves no zombie.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace lumivar::files {

struct OpenResult {
  enum class Kind : std::uint8_t { view, folder, unsupported };
  Kind kind = Kind::unsupported;
  std::string path;    // view, folder: the display of the resolved path
  std::string reason;  // unsupported
  friend bool operator==(const OpenResult&, const OpenResult&) = default;
};

inline constexpr std::string_view program_reason = "Programs don't run inside Brisvale.";
inline constexpr std::string_view no_extension_reason = "Brisvale can't show this file.";

// Whether the viewer shows files with this lowercase extension.
bool is_viewable_extension(std::string_view extension);

Result<OpenResult> open_inside(std::string_view input);

Status open_outside(std::string_view input);

// Test seam: the program open_outside() starts (a name looked up on PATH, or a
// path); answers the one it replaces. The default is "xdg-open".
std::string set_open_program(std::string program);

}  // namespace lumivar::files

template <>
struct core::json::Codec<lumivar::files::OpenResult> {
  static void write(Writer& writer, const lumivar::files::OpenResult& in);
};
