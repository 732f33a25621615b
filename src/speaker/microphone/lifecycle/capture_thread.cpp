/*
 * Drives one loop on the capture thread: run an attempt, log how it ended, then let the handler
 * for that exit kind say whether to go round again. Each handler sleeps out its own pause, so a
 * true result means the next attempt starts at once. What spans attempts is the restart counter
 * and the shared MicRecovery, whose notes and tracker are each used under their own mutex and
 * whose atomics are read once the attempt has returned. Giving up goes through finish, except that
 * an exhausted recovery reports and ends inside recover, and a requested stop ends the loop
 * directly.
 */
#include "speaker/microphone/lifecycle/capture_thread.h"

#include <fmt/format.h>

#include <variant>

#include "crash_reporting/crash_reporting.h"
#include "logging/audio_log.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/capture_common/events.h"
#include "speaker/device_recovery/device_stability.h"
#include "speaker/microphone/types.h"
#include "speaker/system_input/default_devices.h"

namespace speaker::microphone::lifecycle {
namespace {

using access::MicFailureCause;
using stream::ExitKind;
using stream::MicCaptureExit;

// Truncates to whole milliseconds (1.9 ms gives 1) and turns a negative span into 0, since casting
// a negative count to unsigned would log a huge number.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The cast drops the fraction before comparing with 29, so the test first holds at a full 30 s:
// 29.9 s becomes 29 and fails, 30.0 s passes.
bool ran_long(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d) > long_run;
}

// These causes end start-up at the first failure; any other cause is worth the counted restarts.
bool is_final_cause(MicFailureCause cause) {
  return cause == MicFailureCause::access_denied || cause == MicFailureCause::device_in_use ||
         cause == MicFailureCause::no_device;
}

// Lives for one run of the capture thread and is used by that thread alone, so its own fields need
// no lock; what it shares with others sits behind in_ as atomics, mutex-guarded members and
// handles.
class CaptureThread {
 public:
  // The environment is kept by reference and its clock is dereferenced here, so env.clock must not
  // be null and both must outlive run().
  CaptureThread(ThreadInputs in, const ThreadEnv& env)
      : in_(std::move(in)), env_(env), clock_(*env.clock) {
    now_ms_ = env.now_ms ? env.now_ms
                         : std::function<std::int64_t()>([] { return audio_clock::now_ms(); });
  }

  void run() {
    recovery::MicRecovery& rec = *in_.recovery;
    for (;;) {
      // Taken before attempt_started so that the measured time covers the whole attempt;
      // startup_failure uses it to decide whether the restart count begins again.
      const core::clock::MonoTime attempt_start = clock_.monotonic_now();
      rec.attempt_started();
      // Every attempt is handed the same two readiness notifications, so whoever waits for them
      // keeps waiting across start-up restarts instead of failing with the first attempt.
      const stream::AttemptInputs attempt{in_.app,     in_.stop,   in_.active_queue,
                                          in_.startup, in_.opened, in_.recovery};
      const MicCaptureExit exit = env_.run_attempt ? env_.run_attempt(attempt)
                                                   : stream::run_mic_capture(attempt, env_.attempt);
      const std::chrono::nanoseconds ran = clock_.monotonic_now() - attempt_start;
      // A value below 1 means no frame time is known and is logged as None. Otherwise the age is
      // clamped at 0, because the frame time and the current time are read separately and the
      // difference could be negative.
      const std::int64_t last_frame = rec.last_frame_ms.load();
      const std::string since_last =
          last_frame >= 1
              ? fmt::format("Some({})", std::max<std::int64_t>(now_ms_() - last_frame, 0))
              : std::string("None");
      logging::write_audio(
          "[mic-capture] attempt_exit exit={} requested_stop={} active_ms={} established={} "
          "samples_since_open={} since_last_packet_ms={}",
          stream::debug_exit(exit), stopped(), whole_ms(ran), rec.established.load(),
          rec.samples_since_open.load(), since_last);
      // Looked at before the exit kind: once a stop was requested, even a Failed exit starts no
      // retry, resolves no notification and emits no integrity event.
      if (stopped()) {
        log_recovery_cancelled(rec, "capture_stopped");
        return;
      }
      // Chooses between the two columns of policy: after audio has flowed a failure opens or
      // continues a recovery episode, before that it counts as a failed start.
      const bool established = rec.established.load();
      bool go_on = false;
      switch (exit.kind) {
        case ExitKind::Failed:
          go_on = established ? recover(exit.code) : startup_failure(exit, ran);
          break;
        case ExitKind::DefaultInputChanged:
          if (established) {
            go_on = recover("default_input_changed");
          } else {
            // Leaves restarts_ alone, so changes of the default input during start-up do not use
            // up the three counted restarts.
            logging::write_audio("[mic-capture] startup_restart reason=default_input_changed");
            go_on = pause(input_change_pause);
          }
          break;
        case ExitKind::QueueSaturated:
          go_on = overflow(exit);
          break;
        case ExitKind::Stopped:
          end_without_report(exit);
          go_on = false;
          break;
      }
      if (!go_on) return;
    }
  }

 private:
  bool stopped() const { return in_.stop->load(); }

  // A stop-aware pause: false when the stop flag was seen.
  bool pause(std::chrono::nanoseconds d) {
    // Sleeping in 25 ms steps bounds how long a stop goes unnoticed; a 250 ms pause is about ten
    // steps. The deadline is tested first, so a zero pause does not sleep at all, and the final
    // check catches a stop set during the last step.
    const core::clock::MonoTime deadline = clock_.monotonic_now() + d;
    for (;;) {
      if (clock_.monotonic_now() >= deadline) break;
      if (stopped()) return false;
      clock_.sleep_for(pause_step);
    }
    return !stopped();
  }

  // Gives the number the coming restart would have without storing it; callers store it only when
  // they do restart. With restarts_ at 3, a 5 s run gives 4, which is over the limit, while a 30 s
  // run gives 1. The count stays at its maximum rather than wrapping to 0.
  std::uint32_t next_restart(std::chrono::nanoseconds ran) const {
    if (ran_long(ran)) return 1;
    return restarts_ == UINT32_MAX ? restarts_ : restarts_ + 1;
  }

  // Returns true after the pause when another start should be tried. Otherwise it resolves the
  // start-up notification with the error text and cause marker, finishes, and returns false.
  bool startup_failure(const MicCaptureExit& exit, std::chrono::nanoseconds ran) {
    access::MicFailureSummary summary;
    {
      // Held only for the summary: report_mic_failure takes the same mutex again further down.
      std::lock_guard lock(in_.recovery->notes_mutex);
      summary = in_.recovery->notes.summary(exit.code);
    }
    const bool retry = !is_final_cause(summary.cause);
    if (!retry) {
      logging::write_audio("[mic-capture] startup_no_retry reason={} cause={}", exit.code,
                           access::cause_label(summary.cause));
    }
    const std::uint32_t n = next_restart(ran);
    if (!retry || n > max_attempts) {
      // Reported only when giving up, so start failures that are retried leave just their restart
      // line in the log.
      const access::MicFailureSummary report = report_mic_failure(*in_.recovery, exit.code);
      const std::string detail = " " + access::cause_marker(report);
      (void)in_.startup.resolve(error(std::string(initialization_failed_text) + detail));
      // The same cause marker goes to the stream-opened notification, so both waiters learn why
      // the start failed.
      finish(exit, detail);
      return false;
    }
    restarts_ = n;
    // The logged delay repeats restart_step as the literal 250, so the two must change together.
    // Restarts 1, 2 and 3 wait 250, 500 and 750 ms.
    logging::write_audio(
        "[mic-capture] startup_restart reason={} attempt={} max_attempts={} active_ms={} "
        "delay_ms={}",
        exit.code, n, max_attempts, whole_ms(ran), n * 250);
    return pause(restart_step * n);
  }

  // Measures the run by the exit's own active_for, not by the time around the attempt, and applies
  // whether or not audio has flowed.
  bool overflow(const MicCaptureExit& exit) {
    const std::uint32_t n = next_restart(exit.active_for);
    // The rejected number is not stored, so finish logs restarts_ as the restarts really made: 3
    // when the fourth is refused.
    if (n > max_attempts) {
      end_without_report(exit);
      return false;
    }
    restarts_ = n;
    logging::write_audio(
        "[mic-capture] automatic_restart_scheduled reason=queue_saturated attempt={} "
        "max_attempts={} active_ms={} delay_ms={}",
        n, max_attempts, whole_ms(exit.active_for), n * 250);
    return pause(restart_step * n);
  }

  // Writes no failure_report line, but still resolves start-up so that a waiter gets an error
  // instead of running into its deadline.
  void end_without_report(const MicCaptureExit& exit) {
    (void)in_.startup.resolve(error(std::string(stopped_before_audio_text)));
    finish(exit, "");
  }

  // Common end for exits that will not be retried: resolves the stream-opened notification, closes
  // the log trail and tells the app. Must be called without tracker_mutex, which
  // log_recovery_cancelled takes.
  void finish(const MicCaptureExit& exit, const std::string& detail) {
    recovery::MicRecovery& rec = *in_.recovery;
    (void)in_.opened.resolve(error(std::string(ended_before_open_text) + detail));
    const bool established = rec.established.load();
    logging::write_audio(
        "[mic-capture] capture_thread_exit exit={} requested_stop={} established={}",
        stream::debug_exit(exit), stopped(), established);
    log_recovery_cancelled(rec, "capture_thread_exit");
    switch (exit.kind) {
      // A requested stop normally returns from run before this point, so here the stream ended by
      // itself; that is an error for the app once audio had been flowing.
      case ExitKind::Stopped:
        if (established) {
          logging::write_audio(
              "[mic-capture] integrity_failure reason=stream_ended cause=unexpected_stop");
          capture_common::emit_capture_integrity_error(in_.app, "mic", "stream_ended",
                                                       stream_ended_message);
        }
        break;
      case ExitKind::Failed:
        logging::write_audio(
            "[mic-capture] integrity_failure reason=stream_ended cause={} established={}",
            exit.code, established);
        // Before audio has flowed the failure reaches the caller through the start-up error, so
        // only the log line is written and no event is sent.
        if (established) {
          capture_common::emit_capture_integrity_notice(in_.app, "mic", "stream_ended",
                                                        stream_ended_message);
        }
        break;
      case ExitKind::QueueSaturated:
        logging::write_audio(
            "[mic-capture] integrity_failure reason=queue_saturated active_ms={} "
            "restart_attempts_exhausted={}",
            whole_ms(exit.active_for), restarts_);
        capture_common::emit_capture_integrity_error(in_.app, "mic", "queue_saturated",
                                                     queue_saturated_message);
        break;
      // Nothing to report: run answers this exit with a pause or a recovery and does not bring it
      // here.
      case ExitKind::DefaultInputChanged:
        break;
    }
  }

  // Asks the tracker what to do with one more failure, then waits out the back-off and the
  // stable-input check. True means reopen now; false means the episode timed out or a stop was
  // seen, and run ends without calling finish.
  bool recover(std::string_view reason) {
    recovery::MicRecovery& rec = *in_.recovery;
    // Cleared before the tracker hears of the failure, because the attempt that was awaiting
    // verification has just ended.
    rec.awaiting_verification.store(false);
    device_recovery::RecoveryDecision decision;
    {
      // The lock covers the decision only; the pause and log_recovery_cancelled below must run
      // without it.
      std::lock_guard lock(rec.tracker_mutex);
      decision = rec.tracker.on_failure(clock_.monotonic_now(), reason);
    }
    if (const auto* exhausted = std::get_if<device_recovery::Exhausted>(&decision)) {
      logging::write_audio(
          "[mic-recovery] timeout episode={} attempts={} elapsed_ms={} first_reason={} "
          "final_reason={}",
          exhausted->episode, exhausted->attempts, whole_ms(exhausted->elapsed),
          exhausted->first_reason, exhausted->final_reason);
      (void)report_mic_failure(rec, "device_recovery_timeout");
      capture_common::emit_capture_integrity_notice(in_.app, "mic", "device_recovery_timeout",
                                                    recovery_timeout_message);
      return false;
    }
    const auto& retry = std::get<device_recovery::Retry>(decision);
    // Set for the failure that opens the episode, so the app is told of the device change once and
    // not again for each retry.
    if (retry.started) {
      logging::write_audio("[mic-recovery] started episode={} reason={} window_ms={}",
                           retry.episode, reason, recovery_window.count());
      capture_common::emit_audio_device_change_started(in_.app, "microphone");
    }
    logging::write_audio(
        "[mic-recovery] retry_scheduled episode={} attempt={} reason={} elapsed_ms={} "
        "delay_ms={} refailed_after_recovery={}",
        retry.episode, retry.attempt, reason, whole_ms(retry.elapsed), whole_ms(retry.delay),
        retry.refailed_after_recovery);
    if (!pause(retry.delay)) {
      log_recovery_cancelled(rec, "capture_stopped");
      return false;
    }
    // The stable-input wait may use only what is left of the 30 s window: 12 s after the episode
    // began, 18 s remain. At or past the window this is zero, and the wait then looks at the input
    // once and returns.
    std::chrono::nanoseconds rest = recovery_window;
    {
      std::lock_guard lock(rec.tracker_mutex);
      if (rec.tracker.has_episode()) {
        const auto since = clock_.monotonic_now() - rec.tracker.started_at();
        rest = since >= recovery_window ? std::chrono::nanoseconds{0} : recovery_window - since;
      }
    }
    if (!wait_for_stable_input(*in_.stop, retry.episode, retry.attempt, rest, env_)) {
      log_recovery_cancelled(rec, "capture_stopped");
      return false;
    }
    // The logged time is the tracker's elapsed time plus the back-off; time spent waiting for a
    // stable input is not included.
    logging::write_audio("[mic-recovery] attempt_started episode={} attempt={} elapsed_ms={}",
                         retry.episode, retry.attempt,
                         whole_ms(retry.elapsed) + whole_ms(retry.delay));
    return true;
  }

  ThreadInputs in_;
  // A reference: run_capture_thread's caller has to keep the environment alive until the thread's
  // work is done.
  const ThreadEnv& env_;
  const core::clock::Clock& clock_;
  std::function<std::int64_t()> now_ms_;
  // Consecutive restarts, shared by start-up failures and queue overflows; two failed starts
  // followed by an overflow make that overflow number 3.
  std::uint32_t restarts_ = 0;
};

}  // namespace

// Takes notes_mutex itself, so callers must not hold it. The lock is released before formatting,
// logging and reporting.
access::MicFailureSummary report_mic_failure(recovery::MicRecovery& recovery,
                                             std::string_view reason) {
  access::MicFailureSummary summary;
  {
    std::lock_guard lock(recovery.notes_mutex);
    summary = recovery.notes.summary(reason);
  }
  const std::string_view stage = recovery.established.load() ? "running" : "starting";
  const std::string hresult =
      summary.hresult ? fmt::format("0x{:08X}", *summary.hresult) : std::string("none");
  const std::string line = fmt::format(
      "[mic-capture] failure_report cause={} stage={} exit={} hresult={} paths={} attempts={} "
      "first_cause={} privacy_device=unset privacy_user=unset privacy_desktop_apps=unset "
      "privacy_app=n_a packaged=false",
      access::cause_label(summary.cause), stage, reason, hresult, summary.paths, summary.attempts,
      access::cause_label(summary.first_cause));
  // The finished line is passed as an argument, not as the format, so braces in a reason or path
  // are not read as placeholders. The crash report carries the same text.
  logging::write_audio("{}", line);
  (void)crash_reporting::report_failure(
      "microphone", access::cause_label(summary.cause), "error",
      {{"line", line},
       {"stage", std::string(stage)},
       {"exit", std::string(reason)},
       {"hresult", hresult},
       {"paths", summary.paths},
       {"attempts", std::to_string(summary.attempts)},
       {"first_cause", std::string(access::cause_label(summary.first_cause))},
       {"privacy_device", "unset"},
       {"privacy_user", "unset"},
       {"privacy_desktop_apps", "unset"},
       {"privacy_app", "n_a"},
       {"install", "exe"}});
  return summary;
}

bool wait_for_stable_input(const std::atomic<bool>& stop, std::uint64_t episode,
                           std::uint32_t attempt, std::chrono::nanoseconds longest,
                           const ThreadEnv& env) {
  const core::clock::Clock& clock = *env.clock;
  const core::clock::MonoTime start = clock.monotonic_now();
  device_recovery::DeviceStability stability;
  // Checked before the first look at the input and after each sleep, so a stop set during the wait
  // is noticed within about one 100 ms poll.
  if (stop.load()) return false;
  std::optional<device_recovery::DeviceGate> previous;
  for (;;) {
    const std::optional<std::string> identity =
        env.input_identity ? env.input_identity() : system_input::default_input_device_identity();
    const core::clock::MonoTime now = clock.monotonic_now();
    const device_recovery::DeviceGate gate = stability.observe(now, identity);
    // Logs changes of the gate only; previous starts empty, so the first observation is always
    // logged.
    if (gate != previous) {
      logging::write_audio(
          "[mic-recovery] device_gate episode={} attempt={} state={} default_input={} "
          "waited_ms={}",
          episode, attempt, device_recovery::name(gate), types::device_fingerprint(identity),
          whole_ms(now - start));
      previous = gate;
    }
    if (gate == device_recovery::DeviceGate::Stable) return true;
    // Running out of time also returns true: the reopen is tried on an unsettled input, and if it
    // fails the tracker decides whether the window is over.
    if (now - start >= longest) return true;
    clock.sleep_for(stable_poll);
    if (stop.load()) return false;
  }
}

// Writes nothing when no episode exists or it has already recovered, so exits may call it
// unconditionally. It locks tracker_mutex, which the caller must not hold.
void log_recovery_cancelled(recovery::MicRecovery& recovery, std::string_view cause) {
  const core::clock::MonoTime now = recovery.clock().monotonic_now();
  std::lock_guard lock(recovery.tracker_mutex);
  if (!recovery.tracker.has_episode() || recovery.tracker.is_recovered()) return;
  logging::write_audio("[mic-recovery] cancelled episode={} attempts={} elapsed_ms={} cause={}",
                       recovery.tracker.episode(), recovery.tracker.attempts(),
                       whole_ms(now - recovery.tracker.started_at()), cause);
}

// Blocks until capture ends for good, which is what lets CaptureThread hold env by reference.
void run_capture_thread(ThreadInputs inputs, const ThreadEnv& env) {
  CaptureThread thread(std::move(inputs), env);
  thread.run();
}

}  // namespace speaker::microphone::lifecycle
