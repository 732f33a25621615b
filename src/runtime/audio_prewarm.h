// The audio-model prewarm: once heavy work may start (the start-up gate, open at
// once), a thread "audio-model-prewarm" loads the voice-activity model and the
// optional noise-cancel runtime, so the first capture does not wait for them.
// Between the milestones prewarm_start and prewarm_end it logs how long the
// warm-up took, or why the voice-activity model failed (the noise-cancel runtime
// is warmed either way). Failures are only logged: the models then load on first
// use.
//
// spawn_task() may be called from any thread: it starts a task on the async
// runtime that awaits the gate, then starts the thread and does not join it.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace runtime::audio_prewarm {

struct Warmers {
  // Builds one voice-activity detector and drops it.
  std::function<Status()> voice_activity;
  // Creates and drops one noise-cancel session; never fails.
  std::function<void()> noise_cancel;
};

struct Hooks {
  std::function<void(std::string_view phase)> mark;
  std::function<void(std::string line)> log;
  const core::clock::Clock* clock = &core::clock::system_clock();
};

// A duration as its debug form: the largest unit of s, ms, µs and ns that is at
// most the value (ns for zero), with the digits the value needs and no trailing
// zeros: "2.5s", "1.25ms", "150µs", "0ns".
std::string debug_duration(std::chrono::nanoseconds duration);

// The thread's work, on the calling thread.
void run(const Warmers& warmers, const Hooks& hooks);

// spawn_audio_prewarm: starts the thread "audio-model-prewarm" running run(); a
// thread that cannot be started is logged with its role.
void spawn_thread(Warmers warmers, Hooks hooks);

// The audio-prewarm task of the setup hook: awaits the heavy-work gate on the
// async runtime, then spawn_thread().
void spawn_task(Warmers warmers, Hooks hooks);

}  // namespace runtime::audio_prewarm
