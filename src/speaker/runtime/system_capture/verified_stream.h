// The system-audio stream as capture sessions read it: the SpeakerStream of one
// open, counting every sample read into the supervisor's SpeakerRecovery (which
// declares a reopened stream recovered after half a second of audio) and, while
// no sample comes, letting the recovery log that it still waits (checked at most
// once a second).
//
// Owned by one session on one task; dropping it tears the stream down.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <span>

#include "speaker/runtime/system_capture/recovery.h"
#include "speaker/system_input/speaker_input.h"

namespace speaker::runtime::system_capture {

class VerifiedStream {
 public:
  using Wait = system_input::SpeakerStream::Wait;

  VerifiedStream(std::unique_ptr<system_input::SpeakerStream> inner,
                 std::shared_ptr<SpeakerRecovery> recovery);

  std::size_t read(std::span<float> out);
  boost::asio::awaitable<Wait> wait(std::chrono::milliseconds timeout);
  void wake() noexcept { inner_->wake(); }
  std::size_t available() const noexcept { return inner_->available(); }
  std::uint32_t sample_rate() const { return inner_->sample_rate(); }
  const std::string& device_uid() const { return inner_->device_uid(); }

 private:
  std::unique_ptr<system_input::SpeakerStream> inner_;
  std::shared_ptr<SpeakerRecovery> recovery_;
  core::clock::MonoTime last_await_check_;
};

}  // namespace speaker::runtime::system_capture
