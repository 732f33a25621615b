/*
 * Passes reads and waits to the inner stream and reports both to the shared recovery: read() adds
 * its sample count, and wait() prompts the awaiting check while the inner stream is empty but not
 * ended.
 */
#include "speaker/runtime/system_capture/verified_stream.h"

namespace speaker::runtime::system_capture {

VerifiedStream::VerifiedStream(std::unique_ptr<system_input::SpeakerStream> inner,
                               std::shared_ptr<SpeakerRecovery> recovery)
    : inner_(std::move(inner)),
      recovery_(std::move(recovery)),
      last_await_check_(recovery_->clock().monotonic_now()) {}

std::size_t VerifiedStream::read(std::span<float> out) {
  const std::size_t n = inner_->read(out);
  recovery_->count_samples(n);
  return n;
}

boost::asio::awaitable<VerifiedStream::Wait> VerifiedStream::wait(
    std::chrono::milliseconds timeout) {
  if (inner_->available() == 0 && !inner_->ended()) {
    const auto now = recovery_->clock().monotonic_now();
    // Checked on entry to a wait, so the check repeats only as the session keeps calling wait().
    if (now - last_await_check_ >= std::chrono::seconds(1)) {
      last_await_check_ = now;
      recovery_->check_while_awaiting();
    }
  }
  co_return co_await inner_->wait(timeout);
}

}  // namespace speaker::runtime::system_capture
