/*
 * Runs one microphone capture attempt from finding the device to a MicCaptureExit that tells how
 * it ended. Attempt::run sets up the device, its format, the speech detector, the packet queue and
 * the voice-activity worker, then choose_path tries the enabled paths in order, with the raw
 * stream last. The paths, the worker and the state's slot share the queue, so closing it ends the
 * raw loop just as the stop flag does. Failures are noted in the recovery record, which also
 * decides whether a failed echo-cancelling path may give way to another.
 */
#include "speaker/microphone/stream/attempt.h"

#include <fmt/format.h>

#include "core/debug_text.h"
#include "crash_reporting/crash_reporting.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_diag/redact.h"
#include "speaker/audio_ipc/frame.h"
#include "speaker/microphone/conversion/conversion.h"
#include "speaker/microphone/pulse_input_host.h"
#include "speaker/microphone/stream/paths_default.h"
#include "speaker/system_input/default_devices.h"

namespace speaker::microphone::stream {
namespace {

using access::MicFailureCause;
using Clock = core::clock::Clock;

std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Two-way choice: a format other than int16 is logged as F32.
std::string_view format_debug(platform::audio::SampleFormat format) {
  return format == platform::audio::SampleFormat::int16 ? "I16" : "F32";
}

// Takes the queue out of the state's slot and closes it when the attempt ends.
class ActiveVadQueue {
 public:
  ActiveVadQueue(types::ActiveQueueCell cell, const types::QueueRef& queue)
      : cell_(std::move(cell)) {
    // A queue still in the slot from an earlier attempt is closed before it is replaced, so
    // nothing goes on waiting on it. If the lock fails, the slot stays as it was.
    if (Result<types::Member<types::QueueRef>::Guard> slot = cell_->lock()) {
      if (slot->value() && *slot->value()) (*slot->value())->close();
      slot->value() = queue;
    }
  }
  ActiveVadQueue(const ActiveVadQueue&) = delete;
  ActiveVadQueue& operator=(const ActiveVadQueue&) = delete;
  ~ActiveVadQueue() {
    Result<types::Member<types::QueueRef>::Guard> slot = cell_->lock();
    if (!slot) return;
    std::optional<types::QueueRef> taken = std::move(slot->value());
    // Moving from an optional leaves it engaged, so the slot is emptied explicitly; later users
    // then find no queue instead of a moved-from one.
    slot->value().reset();
    // Released before the close, so that closing the queue does not run under the slot's lock.
    slot->unlock();
    if (taken && *taken) (*taken)->close();
  }

 private:
  types::ActiveQueueCell cell_;
};

// The raw stream's handler: the input callback and the error callback.
class RawHandler final : public platform::audio::RecordHandler {
 public:
  RawHandler(std::shared_ptr<std::atomic<std::int64_t>> last_pcm_ms,
             std::shared_ptr<std::atomic<bool>> first_pcm_seen,
             std::shared_ptr<std::atomic<bool>> device_lost, std::size_t channels,
             std::uint32_t rate, types::QueueRef queue, std::function<std::int64_t()> now_ms)
      : callback_(std::move(last_pcm_ms), std::move(first_pcm_seen), channels, rate,
                  std::move(queue), std::move(now_ms)),
        device_lost_(std::move(device_lost)) {}

  void on_block(const platform::audio::RecordBlock& block) noexcept override {
    if (block.format == platform::audio::SampleFormat::int16) {
      callback_.on_i16(block.int16s());
    } else {
      callback_.on_f32(block.floats());
    }
  }

  void on_backlog_skipped(std::size_t frames) noexcept override {
    logging::write_audio("[mic-capture] stream_backlog_skipped path={} frames={}",
                         audio_ipc::raw_capture_path, frames);
  }

  void on_ended(std::string_view reason) noexcept override {
    // A stream the server ends has lost its device (removed, or the server gone).
    logging::write_audio("[mic-capture] stream_error path={} device_lost=true error={} debug={}",
                         audio_ipc::raw_capture_path, reason, core::debug_text::quoted(reason));
    // The callback only raises the flag; run_raw sees it on its next tick and ends the attempt
    // from its own thread.
    device_lost_->store(true);
  }

 private:
  conversion::RawInputCallback callback_;
  std::shared_ptr<std::atomic<bool>> device_lost_;
};

// One attempt, meant for a single run(). It keeps references to the inputs and the environment, so
// both must outlive it. Two time sources are in use: clock_ measures durations and now_ms_ serves
// the packet times.
class Attempt {
 public:
  Attempt(const AttemptInputs& in, const AttemptEnv& env)
      : in_(in), env_(env), clock_(*env.clock), t0_(clock_.monotonic_now()) {
    server_ = env.server ? env.server : platform::audio::server();
    now_ms_ = env.now_ms ? env.now_ms
                         : std::function<std::int64_t()>([] { return audio_clock::now_ms(); });
  }

  MicCaptureExit run() {
    if (logging::enabled()) logging::write("[microphone] capture_initializing host=PulseAudio");
    types::PulseInputHost host(*server_);
    std::optional<types::InputDevice> device =
        env_.device_choice ? types::open_input_device(host, *env_.device_choice)
                           : types::open_input_device(host);
    if (!device) {
      logging::write_audio("[mic-capture] default_input_missing");
      // There is no error text to classify here, so the cause is given directly.
      in_.recovery->note_path_cause("default_input", MicFailureCause::no_device);
      return MicCaptureExit::failed("default_input_missing");
    }
    const std::string name = device->name ? audio_diag::redact_device_name(*device->name)
                                          : std::string("unavailable (no name)");
    // Taken before any stream opens, so that a default which changes during set-up still differs
    // from this value when the raw loop compares them.
    identity_ = system_input::default_input_device_identity(*server_);
    logging::write_audio("[mic-capture] default_input_opened id={} name={} initialization_ms={}",
                         types::device_fingerprint(identity_), core::debug_text::quoted(name),
                         elapsed_ms());

    Result<InputConfig> config = read_config(device->id);
    if (!config) {
      logging::write_audio("[mic-capture] default_input_config_failed name={} error={} debug={}",
                           core::debug_text::quoted(name), config.error(),
                           core::debug_text::quoted(config.error()));
      {
        // notes is reached directly here, so its mutex must be taken by hand; note_path_error
        // would do that itself.
        std::lock_guard lock(in_.recovery->notes_mutex);
        in_.recovery->notes.note_error("input_config", config.error());
      }
      return MicCaptureExit::failed("default_input_config_failed");
    }
    config_ = *config;
    source_ = device->id;
    const bool aec3_requested = env_.aec3_enabled ? env_.aec3_enabled() : types::aec3_mic_enabled();
    logging::write_audio(
        "[mic-capture] default_input_configured name={} rate={} channels={} format={} "
        "aec3_requested={} windows_os_aec_requested=false established={}",
        core::debug_text::quoted(name), config_.rate, config_.channels,
        format_debug(config_.format), aec3_requested, in_.recovery->established.load());

    // Settled once for the whole attempt: the starting flags, the path choice and the flags after
    // an echo-cancelling failure must agree on it.
    vpio_ = env_.vpio_enabled ? env_.vpio_enabled() : types::vpio_mic_enabled();
    // Both atomics are shared with the worker and the paths, so a switch of path can change them
    // while the worker keeps running.
    echo_cancelled_ = std::make_shared<std::atomic<bool>>(vpio_);
    capture_path_ =
        std::make_shared<std::atomic<std::uint8_t>>(vpio_ ? vad::path_vpio : vad::path_raw);

    Result<std::unique_ptr<capture_common::SpeechDetector>> detector =
        env_.make_detector ? env_.make_detector() : capture_common::silero_detector();
    if (!detector) return MicCaptureExit::failed("vad_worker_unavailable");
    if (logging::enabled()) {
      logging::write(
          "\xF0\x9F\x8E\xA4 [Mic VAD] Silero LOADED for mic tagging \xE2\x80\x94 decisions by "
          "speech probability");
    }
    queue_ = std::make_shared<audio_clock::AudioPacketQueue>(queue_capacity);
    vad::VadInputs vad_inputs{in_.app,           queue_,        in_.startup,          in_.recovery,
                              echo_cancelled_,   capture_path_, std::move(*detector), env_.send,
                              env_.noise_cancel, env_.now_ms};
    Result<vad::VadWorker> worker = vad::start_vad_worker(std::move(vad_inputs));
    if (!worker) return MicCaptureExit::failed("vad_worker_unavailable");
    // Declared in this order so that the teardown runs the other way: the raw
    // stream first, then the slot guard, then the worker (queue closed, joined).
    vad::VadWorker held_worker = std::move(*worker);
    // From here on the state's slot holds this attempt's queue, so closing the active queue from
    // outside reaches the running path.
    ActiveVadQueue guard(in_.active_queue, queue_);
    // The exit is worked out before the locals are destroyed, so end_by_queue sees the queue as
    // the path left it, before the guard closes it.
    return choose_path();
  }

 private:
  std::uint64_t elapsed_ms() const { return whole_ms(clock_.monotonic_now() - t0_); }
  std::chrono::nanoseconds active_for() const { return clock_.monotonic_now() - t0_; }

  // Saturation outranks a stop: if the queue is saturated and the stop flag is set as well, the
  // exit is still saturated.
  MicCaptureExit end_by_queue() const {
    return queue_->is_saturated() ? MicCaptureExit::saturated(active_for())
                                  : MicCaptureExit::stopped();
  }

  // Looks the source up by name and derives the format to record in. Rates equal to min_rate or
  // max_rate are accepted.
  Result<InputConfig> read_config(const std::string& source) {
    Result<platform::audio::SourceInfo> info = server_->source_by_name(source);
    if (!info) return error(info.error());
    if (info->rate < min_rate || info->rate > max_rate) {
      return error(
          fmt::format("sample rate {} Hz is outside {}-{} Hz", info->rate, min_rate, max_rate));
    }
    // A source that reports 0 channels is treated as mono, so later code can count on at least
    // one. Float samples are requested for every source.
    return InputConfig{info->rate, std::max<std::uint8_t>(info->channels, 1),
                       platform::audio::SampleFormat::float32};
  }

  // Copies the shared pointers, so a path holds its own share of the queue, the flags and the
  // server.
  types::PathArgs path_args() const {
    return {queue_, in_.stop, echo_cancelled_, capture_path_, in_.opened, identity_, server_};
  }

  // Tries echo cancelling, then voice processing, then the raw stream. A path that ran gives the
  // exit; one that could not start may hand over to the next within the same attempt, keeping the
  // queue and the worker.
  MicCaptureExit choose_path() {
    const bool aec3 = env_.aec3_enabled ? env_.aec3_enabled() : types::aec3_mic_enabled();
    // The setting is asked for again here; the value read in run() serves its log line.
    if (aec3) {
      logging::write_audio("[mic-capture] path_attempt path=aec3_software");
      const types::Aec3Outcome outcome =
          env_.run_aec3 ? env_.run_aec3(path_args()) : default_run_aec3(path_args());
      std::optional<MicCaptureExit> exit = after_aec3(outcome);
      if (exit) return *exit;
    }
    if (vpio_) {
      const std::optional<std::string> failure =
          env_.run_vpio ? env_.run_vpio(path_args()) : default_run_vpio(path_args());
      // No text means that the path ran and has ended, so the queue tells how. A text means it
      // failed.
      if (!failure) return end_by_queue();
      // The voice-processing stream never ran: the raw path takes over in
      // this attempt, and the frames say so.
      logging::write_audio(
          "[mic-capture] path_failed path=macos_vpio kind=unavailable action=fallback_raw "
          "error={}",
          *failure);
      (void)in_.recovery->note_path_error("vpio", *failure);
      echo_cancelled_->store(false);
      capture_path_->store(vad::path_raw);
      // A stop or a closed queue may have arrived while the path was failing; opening the raw
      // stream would then start a capture nobody wants.
      if (in_.stop->load() || !queue_->is_open()) return end_by_queue();
    }
    return run_raw();
  }

  // The exit an echo-cancelling outcome gives, or nothing to go on with the
  // next path.
  std::optional<MicCaptureExit> after_aec3(const types::Aec3Outcome& outcome) {
    using K = types::Aec3OutcomeKind;
    switch (outcome.kind) {
      case K::Unavailable:
        return after_aec3_unavailable(outcome.text);
      case K::IntegrityFailure:
        logging::write_audio("[mic-capture] path_failed path=aec3_software kind=integrity error={}",
                             outcome.text);
        // Marked first so that end_by_queue reports a saturated exit rather than an ordinary stop.
        queue_->mark_saturated();
        return end_by_queue();
      case K::DefaultInputChanged:
        logging::write_audio(
            "[mic-capture] default_input_changed path=aec3_software action=restart_capture");
        return MicCaptureExit::input_changed(active_for());
      case K::Stalled:
        return MicCaptureExit::failed("aec3_no_frames");
      case K::DeviceLost:
        // Noted as a removed device in the recovery record; the stalled case above notes no cause.
        in_.recovery->note_path_cause("aec3", MicFailureCause::device_removed);
        return MicCaptureExit::failed("device_not_available");
      case K::Stopped:
        return end_by_queue();
    }
    return end_by_queue();
  }

  // Decides between retrying the same path, giving up the attempt and going on with the next path.
  // The error is noted in all three cases.
  std::optional<MicCaptureExit> after_aec3_unavailable(const std::string& text) {
    // For example, once audio has flowed, an unrecovered episode 5 s old ends the attempt here so
    // that echo cancelling is tried again; at 20 s the code below may fall back.
    if (!in_.recovery->allow_fallback_paths()) {
      logging::write_audio(
          "[mic-capture] path_failed path=aec3_software kind=unavailable "
          "action=retry_same_path error={}",
          text);
      (void)in_.recovery->note_path_error("aec3", text);
      return MicCaptureExit::failed("aec3_unavailable");
    }
    logging::write_audio(
        "[mic-capture] path_failed path=aec3_software kind=unavailable action=fallback_os_aec "
        "error={}",
        text);
    const MicFailureCause cause = in_.recovery->note_path_error("aec3", text);
    // These causes lie with the device or the permission to use it, not with echo cancelling, so
    // another path to the same microphone would be expected to meet them too.
    if (cause == MicFailureCause::access_denied || cause == MicFailureCause::device_in_use ||
        cause == MicFailureCause::no_device) {
      logging::write_audio("[mic-capture] path_failed path=aec3_software action=stop cause={}",
                           access::cause_label(cause));
      return MicCaptureExit::failed("aec3_unavailable");
    }
    (void)crash_reporting::report_failure("mic_path", "aec3_unavailable_fallback", "warning");
    // Prepares the flags for the path that follows: true and path_vpio if voice processing is
    // enabled, otherwise false and path_raw.
    echo_cancelled_->store(vpio_);
    capture_path_->store(vpio_ ? vad::path_vpio : vad::path_raw);
    return std::nullopt;
  }

  // Opens the raw stream and supervises it from this thread while the handler receives the audio.
  // It returns on a stop, a closed queue, a changed default input, a lost device or missing audio.
  MicCaptureExit run_raw() {
    const std::string_view label = audio_ipc::raw_capture_path;
    logging::write_audio("[mic-capture] path_attempt path={}", label);
    // The handler gives the first two atomics to its input callback and sets the third when the
    // stream ends; the loop below only reads them.
    auto first_pcm_seen = std::make_shared<std::atomic<bool>>(false);
    auto last_pcm_ms = std::make_shared<std::atomic<std::int64_t>>(0);
    auto device_lost = std::make_shared<std::atomic<bool>>(false);
    auto handler = std::make_shared<RawHandler>(last_pcm_ms, first_pcm_seen, device_lost,
                                                config_.channels, config_.rate, queue_, now_ms_);
    platform::audio::RecordOptions options;
    options.source = source_;
    options.rate = config_.rate;
    options.channels = config_.channels;
    options.format = config_.format;
    // Keeps the sound server from moving the stream to another source, whose rate and channels
    // might not match config_. A new default is instead handled by the check in the loop, which
    // ends the attempt.
    options.dont_move = true;
    // Asks for short blocks: 10 ms is 480 frames at 48000 Hz.
    options.fragment_ms = 10;
    options.stream_name = "Brisvale microphone";
    Result<std::unique_ptr<platform::audio::RecordStream>> stream =
        server_->record(options, handler);
    if (!stream) {
      logging::write_audio("[mic-capture] raw_stream_build_failed error={} debug={}",
                           stream.error(), core::debug_text::quoted(stream.error()));
      {
        std::lock_guard lock(in_.recovery->notes_mutex);
        in_.recovery->notes.note_error("raw", stream.error());
      }
      return MicCaptureExit::failed("raw_stream_build_failed");
    }
    // Reported only now that the stream exists, because it answers the waiting start command with
    // success. In later attempts the slot is already used up, but the recovery record is still
    // told.
    in_.opened.opened();
    logging::write_audio(
        "[mic-capture] raw_stream_started rate={} channels={} format={} initialization_ms={}",
        config_.rate, config_.channels, format_debug(config_.format), elapsed_ms());
    const core::clock::MonoTime started = clock_.monotonic_now();
    // Counted from the start of the stream, so the first comparison waits a full interval.
    core::clock::MonoTime last_device_check = started;
    while (!in_.stop->load() && queue_->is_open()) {
      clock_.sleep_for(env_.tick);
      const core::clock::MonoTime now = clock_.monotonic_now();
      if (now - last_device_check >= env_.device_check) {
        last_device_check = now;
        // Without an identity from the beginning there is nothing to compare with, so a changed
        // default goes undetected. When this check is due it precedes the lost-device test, so a
        // default that has already moved on gives input_changed and notes no failure.
        if (identity_ && system_input::default_input_device_changed_from(*server_, *identity_)) {
          logging::write_audio("[mic-capture] default_input_changed path={} action=restart_capture",
                               label);
          return MicCaptureExit::input_changed(active_for());
        }
      }
      if (device_lost->load()) {
        logging::write_audio("[mic-capture] device_lost path={} action=restart_capture", label);
        in_.recovery->note_path_cause("raw", MicFailureCause::device_removed);
        return MicCaptureExit::failed("device_not_available");
      }
      // A stop that came during the sleep leaves here, before the silence tests could report the
      // ending stream as stalled.
      if (in_.stop->load()) break;
      // Until the first audio arrives last_pcm_ms is still 0 and a gap taken from it would mean
      // nothing, so the wait is measured from the stream's start instead.
      if (!first_pcm_seen->load()) {
        if (now - started >= env_.no_pcm_limit) {
          logging::write_audio(
              "[mic-capture] raw_no_first_pcm action=restart_capture elapsed_ms={} rate={} "
              "channels={} format={}",
              whole_ms(now - started), config_.rate, config_.channels,
              format_debug(config_.format));
          return MicCaptureExit::failed("raw_no_first_pcm");
        }
        continue;
      }
      // The callback may store a newer time while this line runs, which makes the difference
      // negative: 5000 - 5003 gives -3 and counts as 0. With 5000 stored and 5020 now, the gap is
      // 20 ms.
      const std::int64_t gap = std::max<std::int64_t>(now_ms_() - last_pcm_ms->load(), 0);
      if (gap >= env_.no_pcm_limit.count()) {
        logging::write_audio(
            "[mic-capture] raw_pcm_stalled action=restart_capture elapsed_since_pcm_ms={}", gap);
        return MicCaptureExit::failed("raw_pcm_stalled");
      }
    }
    if (logging::enabled()) {
      logging::write(
          "[microphone] raw_stream_stopping requested_stop={} queue_closed={} active_ms={}",
          in_.stop->load(), !queue_->is_open(), elapsed_ms());
    }
    return end_by_queue();
  }

  const AttemptInputs& in_;
  const AttemptEnv& env_;
  // Must stay declared before t0_: members are initialised in declaration order, and t0_ reads
  // this clock.
  const Clock& clock_;
  core::clock::MonoTime t0_;
  std::shared_ptr<platform::audio::AudioServer> server_;
  std::function<std::int64_t()> now_ms_;
  std::optional<std::string> identity_;
  InputConfig config_;
  std::string source_;
  bool vpio_ = false;
  std::shared_ptr<std::atomic<bool>> echo_cancelled_;
  std::shared_ptr<std::atomic<std::uint8_t>> capture_path_;
  types::QueueRef queue_;
};

}  // namespace

// Turns a standard exception into a failed exit, so that the caller gets a result to act on.
// Unwinding has already destroyed the stream, the slot guard and the worker by the time the
// handler logs the error.
MicCaptureExit run_mic_capture(const AttemptInputs& inputs, const AttemptEnv& env) {
  try {
    Attempt attempt(inputs, env);
    return attempt.run();
  } catch (const std::exception& e) {
    logging::write_audio("[mic-capture] attempt_failed error={}", e.what());
    return MicCaptureExit::failed("vad_worker_unavailable");
  }
}

}  // namespace speaker::microphone::stream
