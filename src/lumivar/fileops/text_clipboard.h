// The system's text clipboard, for the agent tabs' copy and paste: written and
// read through the X clipboard tool `xclip` (the CLIPBOARD selection), started
// without a shell. Copying hands the text to `xclip -i`, which keeps serving it
// in the background after it returns; reading collects what `xclip -o` prints.
// Reading an empty clipboard (or one holding no text) gives the empty text:
// xclip then fails, and its exit status is not examined. A copy whose xclip
// fails (no display, say) is reported as failed.
//
// A clipboard owner that never answers must not hold a worker: each run is
// limited (5 s), and expiry fails the command.
//
// Blocking: runs a child process; call from the blocking pool. Any thread.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace lumivar::fileops::platform {

// The program and its arguments (a seam for tests; the defaults are xclip's).
struct TextClipboardTool {
  std::string program = "xclip";
  std::vector<std::string> copy_args = {"-selection", "clipboard", "-i"};
  std::vector<std::string> paste_args = {"-selection", "clipboard", "-o"};
  std::chrono::milliseconds time_limit{5000};
};

// Errors: "Couldn't copy to the clipboard: <system error>" when the tool cannot
// be started, "Couldn't copy to the clipboard: <how it ended>" when it failed or
// ran out of time, and the system error's text alone when writing the text to
// it failed.
Status clipboard_set_text(std::string_view text, const TextClipboardTool& tool = {});

// The clipboard's text (invalid UTF-8 replaced by U+FFFD). Errors: "Couldn't read
// the clipboard: <system error>" when the tool cannot be started, "Couldn't read
// the clipboard: <how it ended>" when it ran out of time.
Result<std::string> clipboard_text(const TextClipboardTool& tool = {});

}  // namespace lumivar::fileops::platform
