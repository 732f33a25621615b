// The Linux probes of the meeting detector, over small sources that each look at
// one part of the machine:
//
//   audio              whether the default output device is in use: a sink input
//                      on the default sink that its program has not paused, with
//                      the programs playing or recording (sound server)
//   processes          the running programs: executable name and command name
//                      of every process this user may read (/proc)
//   frontmost_browser  the process of the active window when it is a known
//                      browser (X11 _NET_ACTIVE_WINDOW and _NET_WM_PID)
//   browser_address    the address-like text in that browser's focused window
//                      (AT-SPI walk of at most 600 elements, 12 levels)
//
// detect (event-driven): nothing while no program uses the default output; then
// the programs playing or recording, then the running programs, by name; then
// the frontmost browser's address. The browser address has no further fallback
// here: the program-scripting fallback of other systems has no Linux
// counterpart. detect_simple (legacy): the running programs only, no audio
// condition.
//
// Texts read from other programs are untrusted: only classified and logged
// (addresses through classifier::redact_url()).
//
// Threads: the probes block and run on the blocking pool, one call at a time
// (the detector task never starts a second while one runs).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "meeting_detector/app.h"

namespace meeting_detector::linux_probe {

struct AudioActivity {
  bool output_running = false;
  // Program names of the streams (application name and binary), playing ones first.
  std::vector<std::string> stream_programs;
};

struct ProcessNames {
  int pid = 0;
  std::string executable;  // last path component of /proc/<pid>/exe
  std::string command;     // /proc/<pid>/comm
};

struct Browser {
  int pid = 0;
  std::string short_name;  // "Chrome", "Firefox", ...
};

struct Sources {
  std::function<Result<AudioActivity>()> audio;
  std::function<std::vector<ProcessNames>()> processes;
  std::function<std::optional<Browser>()> frontmost_browser;
  std::function<std::optional<std::string>(int pid)> browser_address;
  // One message after "[meeting_detector] " (default: the detailed log).
  std::function<void(std::string)> log;
};

// The real sources, on the process's sound server, /proc, the X display named
// by DISPLAY and the accessibility bus.
Sources system_sources();

std::optional<MeetingApp> detect(const Sources& sources);
std::optional<MeetingApp> detect_simple(const Sources& sources);

// The short name of a browser executable ("chrome" -> "Chrome"), none for other
// programs.
std::optional<std::string> browser_short_name(std::string_view executable);

}  // namespace meeting_detector::linux_probe
