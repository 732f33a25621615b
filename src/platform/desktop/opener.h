// Opening a web address in the user's default browser: the desktop's
// "xdg-open", started directly with an argument vector (never through a shell),
// so nothing in the address is ever interpreted as a command.
//
// open_url() goes through one process-wide opener function. The system opener
// is installed by default; tests install their own (one that records the
// address, or hands it to a headless browser) with set_opener() and restore the
// previous one afterwards.
//
// Threads: any. open_url() blocks only for the fork and exec of the helper
// program, never for the browser: a small detached thread ("opener-reap")
// collects the helper's exit status and logs a failure. set_opener() swaps the
// function under a short lock; a call already running keeps the function it
// started with.
//
// Failure: an address that is empty, starts with "-" (it would be read as an
// option) or holds a control character is refused with "invalid URL"; a helper
// program that cannot be started gives the system's error text.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::desktop::opener {

// Opens `url`; the function tests replace.
using OpenFn = std::function<Status(std::string_view url)>;

struct SystemOptions {
  // Found on PATH unless it holds a "/".
  std::string program = "xdg-open";
  // Starts the helper in a session of its own with its standard streams on
  // /dev/null, so what it opens belongs to no terminal or stream of ours.
  bool detached = false;
};

// Starts `program url` as a child process and returns once it started.
Status system_open(std::string_view url, const SystemOptions& options = {});

// Opens `url` with the installed opener (system_open unless replaced).
Status open_url(std::string_view url);

// Installs `fn` as the process's opener and answers the one it replaces. An
// empty function restores system_open.
OpenFn set_opener(OpenFn fn);

}  // namespace platform::desktop::opener
