// What the window code reaches outside its own module: whether someone is signed
// in (sign-in subsystem), whether system audio is being captured (audio
// subsystem), the assist bar's click-through watch, the meeting detector's shared
// state (start-capture request, pending banner, banner cooldowns), and the async
// runtime with its timers. Each is a plain function, so start-up wires each
// subsystem as it lands and tests stand in for any of them.
//
// Until a subsystem is wired, its default answers: nobody is signed in, no
// system audio is captured, and the click-through and detector requests do
// nothing. The runtime defaults are real: tasks start on the process's runtime
// and sleeps wait on a steady timer.
//
// Threads: install() and current() may be called from any thread; current()
// hands out a copy, so an install() never changes links already in use. The
// functions themselves are called from the main thread (the synchronous
// commands) and from runtime tasks, so whatever is installed must be safe from
// any thread. Nothing here fails.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace window::links {

// Whether a user is signed in: true when the current-user check answers a
// profile, false when it answers no user, or its error text.
using SignedIn = std::function<boost::asio::awaitable<Result<bool>>()>;
// Waits `duration` without blocking a thread.
using Sleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds duration)>;
// Starts `task` detached on the async runtime.
using Spawn = std::function<void(boost::asio::awaitable<void> task)>;

struct Links {
  SignedIn signed_in;
  // The capturing flag of the system-audio capture's shared state; none when that
  // state is not registered.
  std::function<std::optional<bool>()> system_audio_capturing;
  // Asks the click-through watch to look at the assist bar again at once.
  std::function<void()> request_click_through_evaluate;
  // Leaves a start-capture request that the assist bar's page collects.
  std::function<void()> queue_start_capture_request;
  // Forgets which meeting app the showing banner is for.
  std::function<void()> clear_pending_banner;
  // Suppresses banners for the meeting app with this display name ("Zoom",
  // "Google Meet" or "Teams") for the detector's cooldown.
  std::function<void(std::string_view app_display_name)> start_banner_cooldown;
  Sleep sleep;
  Spawn spawn;
};

// Every member at its default.
Links defaults();

// Replaces the process's links; members left empty take their defaults.
void install(Links links);

// A copy of the process's links (the defaults until install() was called).
Links current();

}  // namespace window::links
