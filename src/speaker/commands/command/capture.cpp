#include "speaker/commands/command/capture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "core/async_mutex.h"
#include "core/json.h"
#include "crash_reporting/crash_reporting.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "platform/audio/audio_server.h"
#include "platform/desktop/state_registry.h"
#include "speaker/capture_common/streaming/diarization_link.h"
#include "speaker/runtime/system_capture/recovery.h"
#include "speaker/runtime/system_capture/route_label.h"
#include "speaker/runtime/system_capture/verified_stream.h"
#include "speaker/vad_capture/vad_capture.h"
#include "speaker_verification/silero_vad/silero_vad.h"

namespace speaker::commands::command::capture {

std::atomic<std::uint64_t> SYSTEM_CAPTURE_GENERATION{0};

namespace {

namespace asio = boost::asio;
namespace sc = speaker::runtime::system_capture;
using capture_common::CaptureExit;

struct EnvSlot {
  std::mutex mutex;
  std::optional<CaptureEnv> installed;  // guarded by mutex
};

EnvSlot& env_slot() {
  static EnvSlot* const slot = new EnvSlot();
  return *slot;
}

CaptureEnv current_env() {
  EnvSlot& slot = env_slot();
  std::lock_guard lock(slot.mutex);
  return slot.installed ? *slot.installed : default_capture_env();
}

// Start and stop run one at a time, each for its whole length.
core::async::Mutex& command_mutex() {
  static core::async::Mutex* const mutex = new core::async::Mutex();
  return *mutex;
}

bool rate_accepted(std::uint32_t rate) {
  return rate >= min_sample_rate && rate <= max_sample_rate;
}

std::int64_t ms_since(const core::clock::Clock& clock, core::clock::MonoTime since) {
  return sc::whole_ms(clock.monotonic_now() - since);
}

struct SupervisorInputs {
  capture_common::App app;
  std::unique_ptr<system_input::SpeakerStream> stream;
  std::uint32_t sample_rate = 0;
  std::optional<std::string> device_id;
  audio_state::VadConfig config;
  std::uint64_t generation = 0;
  std::shared_ptr<audio_state::AudioState> audio;
  std::shared_ptr<SupervisorTask> self;
  CaptureEnv env;
};

// Waits `delay` in short slices so a cancelled supervisor leaves promptly.
sc::RetrySleep cancellable_sleep(std::shared_ptr<SupervisorTask> self, const CaptureEnv& env) {
  if (env.retry_wait) {
    auto wait = env.retry_wait;
    return [self, wait](std::chrono::nanoseconds delay) -> asio::awaitable<bool> {
      co_await wait(delay);
      co_return !self->cancelled();
    };
  }
  return [self](std::chrono::nanoseconds delay) -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!self->cancelled() && std::chrono::steady_clock::now() < until) {
      timer.expires_at(
          std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return !self->cancelled();
  };
}

asio::awaitable<void> run_capture_loop(SupervisorInputs in, core::async::OneshotSender<bool> done) {
  const core::clock::Clock& clock = *in.env.clock;
  const auto started_at = clock.monotonic_now();
  std::shared_ptr<void> diarization = capture_common::diarization_link::start_session();
  auto recovery = std::make_shared<sc::SpeakerRecovery>(in.app, clock);
  const char* mode = in.config.enabled ? "vad" : "continuous";
  logging::write_audio("[speaker-capture] supervisor_started mode={} route={} sample_rate={}", mode,
                       in.device_id ? "selected_endpoint" : "system_default_output",
                       in.sample_rate);
  std::unique_ptr<system_input::SpeakerStream> in_hand = std::move(in.stream);
  std::uint32_t rate = in.sample_rate;
  std::optional<sc::RetryTicket> ticket;
  CaptureExit exit = CaptureExit::Stopped;
  auto session_env = in.env.session;
  const auto self = in.self;
  session_env.cancelled = [self] { return self->cancelled(); };
  core::clock::MonoTime opened_at = clock.monotonic_now();

  for (;;) {
    if (!in_hand) {
      const auto init_started = clock.monotonic_now();
      logging::write_audio("[speaker-recovery] init_attempted episode={} attempt={}",
                           ticket->episode, ticket->attempt);
      auto opened = in.env.open_stream(in.device_id);
      if (opened) {
        if (auto warmed = in.env.prewarm(); !warmed)
          crash_reporting::report_failure("audio_capture", "vad_model_load", "error",
                                          {{"error", warmed.error()}});
        const std::uint32_t reopened_rate = (*opened)->sample_rate();
        if (!rate_accepted(reopened_rate)) {
          opened = error("Invalid sample rate: " + std::to_string(reopened_rate) +
                         ". Expected 8000-96000 Hz");
        } else {
          rate = reopened_rate;
        }
      }
      if (!opened) {
        logging::write_audio(
            "[speaker-recovery] init_failed episode={} attempt={} init_ms={} error={}",
            ticket->episode, ticket->attempt, ms_since(clock, init_started), opened.error());
        if (self->cancelled()) co_return;
        std::string init_failed = "init_failed";
        sc::RetrySleep sleep = cancellable_sleep(self, in.env);
        ticket = co_await sc::schedule_retry(recovery, std::move(init_failed), std::move(sleep));
        if (self->cancelled()) co_return;
        if (!ticket) {
          exit = CaptureExit::Stopped;
          break;
        }
        continue;
      }
      logging::write_audio(
          "[speaker-recovery] init_returned episode={} attempt={} sample_rate={} init_ms={} "
          "awaiting_frames=true",
          ticket->episode, ticket->attempt, rate, ms_since(clock, init_started));
      in_hand = std::move(*opened);
    }
    if (self->cancelled()) co_return;
    recovery->stream_opened(rate);
    const std::string device_uid = in_hand->device_uid();
    auto verified = std::make_unique<sc::VerifiedStream>(std::move(in_hand), recovery);
    opened_at = clock.monotonic_now();
    if (in.config.enabled) {
      exit = co_await vad_capture::run_vad_capture(in.app, std::move(verified), device_uid,
                                                   started_at, in.config, rate, session_env);
    } else {
      exit = co_await continuous_capture::continuous::run_continuous_capture(
          in.app, std::move(verified), rate, in.config, device_uid, started_at, session_env);
    }
    if (self->cancelled()) co_return;
    if (exit == CaptureExit::Stopped) {
      {
        std::lock_guard lock(recovery->tracker_mutex);
        if (recovery->tracker.has_episode() && !recovery->tracker.is_recovered())
          logging::write_audio(
              "[speaker-recovery] cancelled episode={} attempts={} elapsed_ms={} capture_exit={}",
              recovery->tracker.episode(), recovery->tracker.attempts(),
              ms_since(clock, recovery->tracker.started_at()), capture_common::name(exit));
      }
      logging::write_audio(
          "[speaker-capture] supervisor_finished capture_exit={} active_ms={} "
          "samples_since_open={}",
          capture_common::name(exit), ms_since(clock, opened_at), recovery->samples_since_open());
      break;
    }
    const std::string reason =
        exit == CaptureExit::RestartDeviceChanged ? "device_changed" : "stream_ended";
    logging::write_audio(
        "[speaker-capture] interrupted reason={} capture_exit={} active_ms={} "
        "samples_since_open={}",
        reason, capture_common::name(exit), ms_since(clock, opened_at),
        recovery->samples_since_open());
    in.app.emit("speaker-capture-restarted", "{\"reason\":\"" + reason + "\"}");
    sc::RetrySleep sleep = cancellable_sleep(self, in.env);
    ticket = co_await sc::schedule_retry(recovery, reason, std::move(sleep));
    if (self->cancelled()) co_return;
    if (!ticket) {
      exit = CaptureExit::Stopped;
      break;
    }
  }

  // The end: what the supervisor holds goes, then the state if still current.
  in_hand.reset();
  recovery.reset();
  diarization.reset();
  const bool current = SYSTEM_CAPTURE_GENERATION.load() == in.generation;
  logging::write_audio(
      "[system-audio] capture_task_exit exit={} active_ms={} generation={} current={}",
      capture_common::name(exit), ms_since(clock, started_at), in.generation, current);
  if (current) {
    in.audio->capture_task->set(nullptr);
    in.audio->is_capturing->set(false);
    in.app.emit("capture-stopped", "null");
  }
  done.send(true);
}

capture_common::App make_app(const std::shared_ptr<platform::desktop::Desktop>& desktop,
                             const std::shared_ptr<audio_state::AudioState>& audio,
                             const std::shared_ptr<audio_ipc::AudioPcmChannelState>& channel) {
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(audio);
  if (channel) states->manage(channel);
  return capture_common::App{desktop, states};
}

}  // namespace

CaptureEnv default_capture_env() {
  CaptureEnv env;
  env.open_stream = [](const std::optional<std::string>& device_id)
      -> Result<std::unique_ptr<system_input::SpeakerStream>> {
    BV_ASSIGN_OR_RETURN(auto input,
                        system_input::SpeakerInput::create(platform::audio::server(), device_id));
    return std::move(input).stream();
  };
  env.prewarm = [] { return speaker_verification::silero_vad::prewarm(); };
  return env;
}

void install_capture_env(std::optional<CaptureEnv> env) {
  EnvSlot& slot = env_slot();
  std::lock_guard lock(slot.mutex);
  slot.installed = std::move(env);
}

asio::awaitable<void> SupervisorTask::cancel_and_join() {
  cancelled_.store(true);
  co_await done_.receive();
}

asio::awaitable<Status> start_system_audio_capture(
    std::shared_ptr<audio_state::AudioState> audio,
    std::shared_ptr<audio_ipc::AudioPcmChannelState> channel,
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::optional<audio_state::VadConfig> vad_config, std::optional<std::string> device_id) {
  core::async::Mutex::Guard serial = co_await command_mutex().lock();
  const CaptureEnv env = current_env();
  const capture_common::App app = make_app(desktop, audio, channel);
  logging::write_audio("[system-audio] start_requested device_route={} vad_config_supplied={}",
                       sc::route_label(device_id), vad_config.has_value());

  std::shared_ptr<audio_state::CaptureTask> old;
  {
    std::lock_guard lock(audio->capture_task->mutex);
    old = std::exchange(audio->capture_task->value, nullptr);
  }
  const bool replaced = old != nullptr;
  if (auto* running = dynamic_cast<SupervisorTask*>(old.get())) {
    logging::write_audio("[system-audio] replacing_existing_capture");
    co_await running->cancel_and_join();
  }
  old.reset();

  // A start that cancelled a capture and then fails leaves nothing running:
  // the flag and the interface are told so.
  auto fail = [&](std::unique_lock<std::mutex>* capturing, std::string text) -> Status {
    if (replaced) {
      if (capturing) {
        audio->is_capturing->value = false;
      } else {
        audio->is_capturing->set(false);
      }
      app.emit("capture-stopped", "null");
    }
    return error(std::move(text));
  };

  if (vad_config) {
    if (auto valid = audio_state::check_memory_bounds(*vad_config); !valid)
      co_return fail(nullptr, valid.error());
    audio->vad_config->set(*vad_config);
  }
  const auto normalized = sc::normalize_device_id(device_id);

  std::unique_lock capturing(audio->is_capturing->mutex);
  if (!channel || !channel->is_ready()) {
    logging::write_audio("[system-audio] start_rejected reason=ordered_transport_not_ready");
    co_return fail(&capturing,
                   "Ordered audio transport is not ready; wait for audio initialization and try "
                   "again");
  }
  auto stream = env.open_stream(normalized);
  if (stream) {
    if (auto warmed = env.prewarm(); !warmed)
      crash_reporting::report_failure("audio_capture", "vad_model_load", "error",
                                      {{"error", warmed.error()}});
  }
  if (!stream) {
    logging::write_audio("[system-audio] speaker_input_creation_failed error={}", stream.error());
    co_return fail(&capturing, "Failed to access system audio: " + stream.error());
  }
  const std::uint32_t rate = (*stream)->sample_rate();
  logging::write_audio("[system-audio] stream_constructed device_route={} reported_sample_rate={}",
                       sc::route_label(normalized), rate);
  if (!rate_accepted(rate)) {
    logging::write_audio("[system-audio] invalid_sample_rate rate={}", rate);
    stream->reset();
    co_return fail(&capturing,
                   "Invalid sample rate: " + std::to_string(rate) + ". Expected 8000-96000 Hz");
  }
  const audio_state::VadConfig config = audio->vad_config->get();
  audio->is_capturing->value = true;
  capturing.unlock();

  app.emit("capture-started", core::json::write(rate));
  const std::uint64_t generation = SYSTEM_CAPTURE_GENERATION.fetch_add(1) + 1;
  auto [done_tx, done_rx] = core::async::make_oneshot<bool>();
  auto task = std::make_shared<SupervisorTask>(std::move(done_rx));
  // Stored before the task starts, so its own end finds and clears it.
  audio->capture_task->set(task);
  SupervisorInputs inputs{
      app, std::move(*stream), rate, normalized, config, generation, audio, task, env};
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(asio::make_strand(executor),
                 run_capture_loop(std::move(inputs), std::move(done_tx)), asio::detached);
  logging::write("[system-audio] start_command_complete task_stored=true");
  co_return Status{};
}

asio::awaitable<Status> stop_system_audio_capture(
    std::shared_ptr<audio_state::AudioState> audio,
    std::shared_ptr<platform::desktop::Desktop> desktop) {
  core::async::Mutex::Guard serial = co_await command_mutex().lock();
  logging::write_audio("[system-audio] stop_requested");
  std::shared_ptr<audio_state::CaptureTask> task;
  {
    std::lock_guard lock(audio->capture_task->mutex);
    task = std::exchange(audio->capture_task->value, nullptr);
  }
  if (auto* running = dynamic_cast<SupervisorTask*>(task.get())) {
    co_await running->cancel_and_join();
    logging::write_audio("[system-audio] capture_task_aborted_and_joined");
  } else {
    logging::write("[system-audio] stop_no_active_task");
  }
  audio->is_capturing->set(false);
  if (desktop) (void)desktop->emit("capture-stopped", "null");
  co_return Status{};
}

asio::awaitable<void> manual_stop_continuous(std::shared_ptr<platform::desktop::Desktop> desktop) {
  if (desktop) (void)desktop->emit(continuous_capture::continuous::manual_stop_event, "null");
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace speaker::commands::command::capture
