/*
 * Turns the start, wait-for-audio and stop commands into work on a shared MicCaptureState.
 * Starting replaces any running capture, spawns the capture thread and waits for its stream to
 * open; a second command then waits for the first audio, and stopping signals the thread and joins
 * it. The slots of the state hold the current stop flag, packet queue, thread handle and
 * first-audio receiver, each behind its own lock. Steps that may block, joins above all, run on
 * the blocking pool, while the two readiness waits are awaited with a deadline.
 */
#include "speaker/microphone/lifecycle/commands.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "core/async_deadline.h"
#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "core/thread_name.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "platform/desktop/state_registry.h"

namespace speaker::microphone::lifecycle {
namespace {

using types::MicCaptureState;
using Instant = std::chrono::steady_clock::time_point;

// Guards installed_env. Being function-local statics, both are built on first use, whichever code
// asks first.
std::mutex& env_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<CommandEnv>& installed_env() {
  static std::optional<CommandEnv> env;
  return env;
}

// Hands out a private copy, so a command and the thread it starts keep one consistent environment
// even if another is installed meanwhile. With none installed the defaults apply.
std::shared_ptr<const CommandEnv> current_env() {
  std::lock_guard lock(env_mutex());
  return std::make_shared<const CommandEnv>(installed_env().value_or(CommandEnv{}));
}

std::uint64_t ms_since(Instant start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Takes the active queue out of the state and closes it (a broken slot is left).
void close_active_queue(MicCaptureState& state) {
  Result<types::Member<types::QueueRef>::Guard> slot = state.active_queue->lock();
  if (!slot) return;
  // Moving from an optional leaves it engaged, hence the explicit reset. The slot is unlocked
  // before close, so closing runs without the slot's lock.
  std::optional<types::QueueRef> queue = std::move(slot->value());
  slot->value().reset();
  slot->unlock();
  if (queue && *queue) (*queue)->close();
}

// What the coroutine needs after the blocking part: the receiver for the open result, this
// capture's own stop flag, and the time its start began.
struct Started {
  types::StartupReceiver opened;
  types::StopFlag stop;
  Instant start;
};

// Retires the old capture completely before creating the new one, so two captures do not share the
// state. Runs on the blocking pool because the join can take as long as the old thread needs to
// end.
Result<Started> start_blocking(const std::shared_ptr<MicCaptureState>& state,
                               const capture_common::App& app,
                               const std::shared_ptr<const CommandEnv>& env) {
  logging::write_audio("[mic-capture] start_requested");
  {
    // This guard is held to the end of the block, join included, so another start or stop has to
    // wait until the old capture is gone.
    BV_ASSIGN_OR_RETURN(auto stop_slot, state->stop_flag->lock());
    std::optional<types::StopFlag> previous = std::move(stop_slot.value());
    stop_slot.value().reset();
    if (previous) {
      logging::write_audio("[mic-capture] replacing_existing_capture");
      // The order matters: set the flag, close the queue, then join. Joining first would wait for
      // a thread that nobody has told to end.
      if (*previous) (*previous)->store(true);
    }
    close_active_queue(*state);
    BV_ASSIGN_OR_RETURN(auto thread_slot, state->capture_thread->lock());
    std::optional<types::CaptureThreadHandle> old = std::move(thread_slot.value());
    thread_slot.value().reset();
    if (old && old->thread.joinable()) old->thread.join();
  }

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [startup, first_audio_rx] = types::MicCaptureStartup::channel();
  // Taken after the old thread was joined, so the reported open time covers the new capture only.
  const Instant start = std::chrono::steady_clock::now();
  auto recovery = std::make_shared<recovery::MicRecovery>(app, *env->thread.clock);
  auto [opened, opened_rx] = types::MicStreamOpened::channel_with_recovery(recovery);

  types::CaptureThreadHandle handle;
  // When a member cannot take the new thread, it runs on by itself.
  struct DetachUnstored {
    // Destroying a std::thread that is still joinable terminates the process, and a broken slot
    // below returns early with the thread still in handle. Once handle has been moved into its
    // slot there is nothing left to detach.
    types::CaptureThreadHandle& handle;
    ~DetachUnstored() {
      if (handle.thread.joinable()) handle.thread.detach();
    }
  } detach_unstored{handle};
  try {
    ThreadInputs inputs{
        app, recovery, stop, state->active_queue, std::move(startup), std::move(opened)};
    // The lambda owns everything the thread uses. Its copy of env keeps alive the ThreadEnv that
    // run_capture_thread holds by reference, and failure is shared with the handle so that
    // stop_blocking can read it after the join.
    handle.thread = core::thread_name::spawn(
        "microphone-capture",
        [inputs = std::move(inputs), env, failure = handle.failure]() mutable {
          // An exception leaving a thread's function would terminate the process, so its text is
          // kept as the capture's failure instead.
          try {
            run_capture_thread(std::move(inputs), env->thread);
          } catch (const std::exception& e) {
            *failure = core::debug_text::quoted(e.what());
          } catch (...) {
            *failure = core::debug_text::quoted("unknown failure");
          }
        });
  } catch (const std::system_error& e) {
    return error(std::string("Failed to spawn microphone capture thread: ") + e.what());
  }

  {
    BV_ASSIGN_OR_RETURN(auto slot, state->stop_flag->lock());
    // A copy: the slot, the thread and the returned Started all share one flag, so any holder can
    // stop this capture.
    slot.value() = stop;
  }
  {
    BV_ASSIGN_OR_RETURN(auto slot, state->capture_thread->lock());
    // Another start may have filled the slot since it was emptied above; assigning over a joinable
    // thread would terminate the process, so that one is let go first.
    if (slot.value() && slot.value()->thread.joinable()) slot.value()->thread.detach();
    slot.value() = std::move(handle);
  }
  {
    BV_ASSIGN_OR_RETURN(auto slot, state->first_audio->lock());
    // Replaces a receiver left over from an earlier capture that nobody waited for.
    slot.value() = std::move(first_audio_rx);
  }
  return Started{std::move(opened_rx), std::move(stop), start};
}

// Signals and joins the current capture. Success is also returned when none is active, so stopping
// twice is harmless to the caller.
Status stop_blocking(const std::shared_ptr<MicCaptureState>& state) {
  logging::write_audio("[mic-capture] stop_requested");
  {
    // Unlike in start_blocking, this lock ends with the block, so the flag slot is free during the
    // join.
    BV_ASSIGN_OR_RETURN(auto stop_slot, state->stop_flag->lock());
    std::optional<types::StopFlag> flag = std::move(stop_slot.value());
    stop_slot.value().reset();
    if (!flag) {
      if (logging::enabled()) logging::write("[microphone] stop_no_active_capture");
      return {};
    }
    if (*flag) (*flag)->store(true);
    close_active_queue(*state);
  }
  BV_ASSIGN_OR_RETURN(auto thread_slot, state->capture_thread->lock());
  std::optional<types::CaptureThreadHandle> handle = std::move(thread_slot.value());
  thread_slot.value().reset();
  if (handle && handle->thread.joinable()) {
    handle->thread.join();
    // Read only after the join, when the thread can no longer write it. A failure is logged but
    // not returned: the capture has ended either way.
    if (*handle->failure) {
      if (logging::enabled()) {
        logging::write("[microphone] capture_thread_join_failed panic={}", **handle->failure);
      }
    } else if (logging::enabled()) {
      logging::write("[microphone] capture_thread_joined");
    }
  }
  return {};
}

}  // namespace

// An empty value brings the defaults back. Commands already under way keep the copy they took.
void install_command_env(std::optional<CommandEnv> env) {
  std::lock_guard lock(env_mutex());
  installed_env() = std::move(env);
}

// Ends a capture without waiting for it. The flag is set first, and a broken queue slot does not
// prevent that. The thread handle and the stop flag stay in their slots, so a later stop or start
// still joins the thread.
void abort_capture(MicCaptureState& state, std::atomic<bool>& stop) {
  stop.store(true);
  Result<types::Member<types::QueueRef>::Guard> slot = state.active_queue->lock();
  if (!slot) return;
  if (slot->value() && *slot->value()) (*slot->value())->close();
}

// Completes when the stream has opened, which may be before any audio arrives;
// wait_mic_first_audio covers the rest.
boost::asio::awaitable<Status> start_mic_capture(
    std::shared_ptr<types::MicCaptureState> state,
    std::shared_ptr<audio_ipc::AudioPcmChannelState> channel,
    std::shared_ptr<platform::desktop::Desktop> desktop) {
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  if (channel) states->manage(channel);
  const capture_common::App app{desktop, states};
  const std::shared_ptr<const CommandEnv> env = current_env();
  auto begin = [state, app, env]() { return start_blocking(state, app, env); };
  // The closure holds shared pointers to the state and environment, so both live on while the
  // coroutine is suspended.
  Result<Started> started = co_await core::async::run_blocking(std::move(begin));
  if (!started) co_return error(started.error());

  core::async::Timed<std::optional<Status>> result =
      co_await core::async::with_deadline(started->opened.receive(), env->open_wait);
  const std::uint64_t open_ms = ms_since(started->start);
  // The result has three layers: no value means the deadline passed, an empty optional means the
  // channel closed without an answer, and an inner Status carries the thread's own error.
  if (!result) {
    if (logging::enabled()) {
      logging::write("[microphone] stream_open_timeout timeout_ms={}", open_limit.count() * 1000);
    }
    // Uses the flag returned by start_blocking, not the slot, so it stops the capture this call
    // began. Only the timeout needs this; in the other failures below the wait has already ended.
    abort_capture(*state, *started->stop);
    co_return error(fmt::format("Microphone did not open within {} seconds", open_limit.count()));
  }
  if (!*result) {
    if (logging::enabled())
      logging::write("[microphone] stream_open_channel_closed open_ms={}", open_ms);
    co_return error("Microphone stream readiness channel closed unexpectedly");
  }
  if (!**result) {
    if (logging::enabled()) {
      logging::write("[microphone] stream_open_failed open_ms={} reason={}", open_ms,
                     (*result)->error());
    }
    co_return error((*result)->error());
  }
  if (logging::enabled()) {
    logging::write("[microphone] start_command_complete stream_open=true open_ms={}", open_ms);
  }
  co_return Status{};
}

// Waits for the first audio of the capture started last. Its time and deadline run from this call,
// not from the start of the capture.
boost::asio::awaitable<Status> wait_mic_first_audio(std::shared_ptr<types::MicCaptureState> state) {
  if (logging::enabled()) logging::write("[microphone] first_audio_wait_requested");
  std::optional<types::StartupReceiver> receiver;
  {
    Result<types::Member<types::StartupReceiver>::Guard> slot = state->first_audio->lock();
    if (!slot) co_return error(slot.error());
    // Takes the receiver out, so one capture can be waited for once; a second call finds the slot
    // empty and gets an error. The guard ends before the co_await, leaving the slot free during
    // the wait.
    receiver = std::move(slot->value());
    slot->value().reset();
  }
  if (!receiver) {
    if (logging::enabled()) logging::write("[microphone] first_audio_no_pending_capture");
    co_return error("No microphone capture is starting");
  }
  std::optional<types::StopFlag> flag;
  {
    Result<types::Member<types::StopFlag>::Guard> slot = state->stop_flag->lock();
    if (!slot) co_return error(slot.error());
    // Copied, not moved, because stop_blocking still needs it in the slot. Having it before the
    // wait means a timeout sets the flag seen here, not that of a later capture.
    flag = slot->value();
  }
  const std::shared_ptr<const CommandEnv> env = current_env();
  const Instant start = std::chrono::steady_clock::now();
  core::async::Timed<std::optional<Status>> result =
      co_await core::async::with_deadline(receiver->receive(), env->first_audio_wait);
  const std::uint64_t startup_ms = ms_since(start);
  if (!result) {
    if (logging::enabled()) {
      logging::write("[microphone] startup_timeout timeout_ms={}",
                     first_audio_limit.count() * 1000);
    }
    // The flag is empty when a stop took it from the slot before this call read it; that stop has
    // already signalled the thread.
    if (flag && *flag) abort_capture(*state, **flag);
    co_return error(fmt::format("Microphone did not produce audio within {} seconds",
                                first_audio_limit.count()));
  }
  if (!*result) {
    if (logging::enabled()) {
      logging::write("[microphone] startup_channel_closed startup_ms={}", startup_ms);
    }
    co_return error("Microphone startup readiness channel closed unexpectedly");
  }
  if (!**result) {
    if (logging::enabled()) {
      logging::write("[microphone] startup_failed startup_ms={} reason={}", startup_ms,
                     (*result)->error());
    }
    co_return error((*result)->error());
  }
  if (logging::enabled()) logging::write("[microphone] first_pcm_ready startup_ms={}", startup_ms);
  co_return Status{};
}

boost::asio::awaitable<Status> stop_mic_capture(std::shared_ptr<types::MicCaptureState> state) {
  // Stopping joins the capture thread, so it runs on the blocking pool and not on the coroutine's
  // own executor; the captured pointer keeps the state alive meanwhile.
  auto stop = [state]() { return stop_blocking(state); };
  co_return co_await core::async::run_blocking(std::move(stop));
}

}  // namespace speaker::microphone::lifecycle
