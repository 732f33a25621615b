// The ordered PCM channel to the interface, as capture code uses it. Every frame
// passes through send_or_fallback(): before the interface ever registered its
// channel a frame becomes a JSON event ("mic-chunk", "audio-chunk-test"); after
// that it joins the bounded queue of the current transport, whose worker thread
// ("brisvale-audio-ipc") numbers frames, packs up to four into a batch and sends
// it once the interface has acknowledged all but three earlier batches.
//
// When the queue is full (the interface stopped acknowledging) a frame is
// dropped and capture goes on, so that one stall of a loaded machine does not
// end the meeting's capture; the first drop of a run of refusals writes a
// health line ("queue_full"). The 2,000th refusal in a row (about a minute of
// both sources) drains the transport, tells the interface
// ("audio-pcm-channel-error" with the "saturated" message, and
// "audio-capture-integrity-error") and answers false, so capture stops. An
// accepted frame ends the run.
//
// Any thread; nothing here waits for the interface. The builders answer whether
// capture may go on.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "speaker/audio_ipc/frame.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/capture_common/app.h"

namespace speaker::audio_ipc {

inline constexpr std::string_view channel_error_event = "audio-pcm-channel-error";
inline constexpr std::string_view disconnected_message =
    "Binary audio transport disconnected; stopping capture to protect transcript ordering";
inline constexpr std::string_view saturated_message =
    "Binary audio transport saturated; draining accepted audio before capture stops";
inline constexpr std::string_view fell_behind_message =
    "Audio delivery fell behind; transcription stopped to avoid a hidden audio gap.";

struct AudioPcmChannelError {
  std::uint64_t registration_id = 0;
  std::string message;
};

constexpr auto json_record(core::json::Tag<AudioPcmChannelError>) {
  using core::json::field;
  return core::json::record<AudioPcmChannelError>(
      "AudioPcmChannelError", field<&AudioPcmChannelError::registration_id>("registration_id"),
      field<&AudioPcmChannelError::message>("message"));
}

// "mic-chunk": one microphone frame before any registration.
struct MicFallbackPayload {
  std::vector<std::uint8_t> data;
  std::uint32_t sample_rate = 0;
  std::uint64_t timestamp = 0;
  std::optional<bool> is_speech;
  bool vpio = false;
  std::string capture_path;
  bool echo_cancelled = false;
  bool degraded = false;
};

constexpr auto json_record(core::json::Tag<MicFallbackPayload>) {
  using core::json::field;
  using P = MicFallbackPayload;
  return core::json::record<P>(
      "MicFallbackPayload", field<&P::data>("data"), field<&P::sample_rate>("sample_rate"),
      field<&P::timestamp>("timestamp"), field<&P::is_speech>("is_speech"), field<&P::vpio>("vpio"),
      field<&P::capture_path>("capture_path"), field<&P::echo_cancelled>("echo_cancelled"),
      field<&P::degraded>("degraded"));
}

// "audio-chunk-test": one system-audio frame before any registration.
struct SpeakerFallbackPayload {
  std::vector<std::int16_t> samples;
  std::optional<bool> is_speech;
  std::uint64_t timestamp = 0;
};

constexpr auto json_record(core::json::Tag<SpeakerFallbackPayload>) {
  using core::json::field;
  using P = SpeakerFallbackPayload;
  return core::json::record<P>("SpeakerFallbackPayload", field<&P::samples>("samples"),
                               field<&P::is_speech>("is_speech"),
                               field<&P::timestamp>("timestamp"));
}

// Hands one frame to the channel (see above); false: the caller must stop
// capturing. An empty frame carries nothing and is dropped (true); a trailing
// odd byte is not a sample and is dropped from the payload.
bool send_or_fallback(const capture_common::App& app, AudioPcmChannelState& state,
                      AudioPcmFrame frame);

// True when capture must stop for the transport's sake: a registration happened
// and there is no transport now, or the transport is not open. False while no
// channel was ever registered.
bool transport_failed(AudioPcmChannelState& state);
bool transport_failed(const capture_common::App& app);

// Emits "audio-pcm-channel-error" with the registration id and message.
void emit_transport_error(const capture_common::App& app, std::uint64_t registration_id,
                          std::string_view message);

// A microphone frame: the payload taken over as it is (16-bit little-endian),
// flags from the four marks, the capture path's code from its label.
bool send_mic(const capture_common::App& app, std::vector<std::uint8_t> payload,
              std::uint32_t sample_rate, std::uint64_t timestamp_ms, std::optional<bool> is_speech,
              bool vpio, std::string_view capture_path, bool echo_cancelled, bool degraded);

// A 16 kHz system-audio frame with only the speech bits set and the raw path.
bool send_speaker(const capture_common::App& app, std::span<const std::int16_t> samples,
                  std::optional<bool> is_speech, std::uint64_t timestamp_ms);

}  // namespace speaker::audio_ipc
