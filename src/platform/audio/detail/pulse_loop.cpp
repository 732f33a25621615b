/*
 * Runs libpulse's threaded main loop and keeps one shared context on it, connected on demand and
 * replaced once it has failed. State callbacks on the loop thread bump a counter through
 * signal_state, and callers of wait_state sleep on that counter in unlocked_wait with the loop
 * lock released. context_ can therefore change during a wait and has to be compared again
 * afterwards.
 */
#include "platform/audio/detail/pulse_loop.h"

#include <fmt/format.h>

#include <stdexcept>

namespace platform::audio::detail {

namespace {

void on_context_state(pa_context* /*context*/, void* userdata) {
  static_cast<PulseLoop*>(userdata)->signal_state();
}

// A failed or terminated context counts as settled too, so a refused connection ends the wait at
// once instead of using up the limit.
bool settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

PulseLoop::PulseLoop(std::string client_name, std::chrono::milliseconds limit)
    : client_name_(std::move(client_name)), limit_(limit), loop_(pa_threaded_mainloop_new()) {
  if (loop_ == nullptr) throw std::runtime_error("PulseAudio main loop could not be created");
  pa_threaded_mainloop_set_name(loop_, "pulse-event");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    // The destructor does not run when a constructor throws, so the loop is freed here.
    pa_threaded_mainloop_free(loop_);
    throw std::runtime_error("PulseAudio main loop could not be started");
  }
}

PulseLoop::~PulseLoop() {
  {
    LoopLock lock(loop_);
    drop_context();
  }
  // The lock must be released by now: stopping joins the loop thread, which needs that lock to
  // finish.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseLoop::signal_state() {
  {
    std::lock_guard lock(state_mutex_);
    // A counter rather than a flag lets several waiters each compare with the value they saw, so
    // none uses up another's wake-up.
    ++state_changes_;
  }
  state_cv_.notify_all();
}

void PulseLoop::unlocked_wait(std::chrono::steady_clock::time_point deadline) {
  // The count is read while the loop lock still keeps callbacks out. If it is 4 and a callback
  // makes it 5 between the unlock and the wait, the predicate is already true and the change is
  // not missed.
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(state_mutex_);
    seen = state_changes_;
  }
  pa_threaded_mainloop_unlock(loop_);
  {
    std::unique_lock lock(state_mutex_);
    state_cv_.wait_until(lock, deadline, [&] { return state_changes_ != seen; });
  }
  pa_threaded_mainloop_lock(loop_);
}

void PulseLoop::drop_context() {
  if (context_ == nullptr) return;
  // Disconnecting changes the state, so the callback is cleared first to keep it from being
  // called.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

Result<pa_context*> PulseLoop::connected_context() {
  // A context another caller is still connecting is waited for, not replaced.
  if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    drop_context();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name_.c_str());
    if (context_ == nullptr) return error("PulseAudio context could not be created");
    pa_context_set_state_callback(context_, on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      // The error text is taken before drop_context gives up the context it is read from.
      std::string text = "Connection to the sound server failed: " + context_error(context_);
      drop_context();
      return error(std::move(text));
    }
  }
  pa_context* context = context_;
  const bool answered =
      wait_state([&] { return context_ != context || settled(pa_context_get_state(context)); });
  // Another caller may have dropped or replaced the context during the wait, so the old pointer is
  // only compared, not used.
  if (context_ != context) return error("Connection to the sound server was lost");
  if (!answered) {
    drop_context();
    return error(timeout_text());
  }
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    std::string text = "Connection to the sound server failed: " + context_error(context_);
    drop_context();
    return error(std::move(text));
  }
  return context_;
}

std::string PulseLoop::context_error(pa_context* context) {
  return pa_strerror(pa_context_errno(context));
}

std::string PulseLoop::timeout_text() const {
  return fmt::format("The sound server did not answer within {} ms", limit_.count());
}

}  // namespace platform::audio::detail
