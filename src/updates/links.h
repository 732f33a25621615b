// What the in-app self-update reaches outside its module: sending an event to
// every window ("app-update-progress", "app-update-ready"), asking whether a
// meeting is being recorded, and ending the application once a staged update
// has been handed its finishing run. Start-up installs the desktop's; until
// then events go nowhere, no meeting is busy and quitting does nothing.
//
// Threads: install() and current() may be called from any thread; current()
// hands out a copy. The functions are called from async runtime tasks, so what
// is installed must be safe from any thread (post to the main loop where the
// desktop needs it). Nothing here fails.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace updates::links {

// Sends `event` with `payload_json` to every window.
using Emit = std::function<void(std::string_view event, std::string payload_json)>;
// Ends the application (its exit handlers run as for any quit).
using Quit = std::function<void()>;
// Whether a meeting is being recorded (an update is not installed then).
using MeetingBusy = std::function<bool()>;

struct Links {
  Emit emit;
  Quit quit;
  MeetingBusy meeting_busy;
};

// Replaces the process's links; members left empty take their defaults.
void install(Links links);
// The links in force.
Links current();

}  // namespace updates::links
