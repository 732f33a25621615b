#include "speaker/audio_ipc/channel.h"

#include <utility>

#include "logging/audio_log.h"
#include "speaker/capture_common/events.h"

namespace speaker::audio_ipc {
namespace {

void emit_fallback(const capture_common::App& app, AudioPcmFrame& frame) {
  if (frame.source != source_speaker) {
    MicFallbackPayload payload{std::move(frame.payload),
                               frame.sample_rate,
                               frame.timestamp_ms,
                               speech_state(frame.flags),
                               (frame.flags & flag_vpio) != 0,
                               std::string(capture_path_label(frame.capture_path)),
                               (frame.flags & flag_echo_cancelled) != 0,
                               (frame.flags & flag_degraded) != 0};
    app.emit("mic-chunk", core::json::write(payload));
  } else {
    SpeakerFallbackPayload payload{bytes_to_pcm(frame.payload), speech_state(frame.flags),
                                   frame.timestamp_ms};
    app.emit("audio-chunk-test", core::json::write(payload));
  }
}

// A sender found the queue closed to it: the transport drains, the interface
// hears why and capture stops. Called with the transport's lock held.
void fail_send(const capture_common::App& app, const Transport& transport,
               const AudioPcmFrame& frame, std::string_view message) {
  transport.control->raise_mode(Mode::draining);
  emit_transport_error(app, transport.registration_id, message);
  capture_common::emit_capture_integrity_error(app,
                                               frame.source == source_speaker ? "speaker" : "mic",
                                               "transport_rejected", fell_behind_message);
}

void count_accepted(TransportControl& control, std::uint8_t source, std::size_t bytes,
                    std::size_t depth) {
  if (source == source_speaker) {
    control.speaker_frames.fetch_add(1);
    control.speaker_bytes.fetch_add(bytes);
  } else {
    control.mic_frames.fetch_add(1);
    control.mic_bytes.fetch_add(bytes);
  }
  std::uint64_t current = control.max_queue_depth.load();
  while (current < depth && !control.max_queue_depth.compare_exchange_weak(current, depth)) {
  }
}

}  // namespace

void emit_transport_error(const capture_common::App& app, std::uint64_t registration_id,
                          std::string_view message) {
  app.emit(channel_error_event,
           core::json::write(AudioPcmChannelError{registration_id, std::string(message)}));
}

bool send_or_fallback(const capture_common::App& app, AudioPcmChannelState& state,
                      AudioPcmFrame frame) {
  // The interface refuses empty and odd payloads; neither may reach a batch.
  if (frame.payload.size() % 2 != 0) frame.payload.pop_back();
  if (frame.payload.empty()) return true;

  std::lock_guard transport_guard(state.transport_mutex);
  Transport* transport = state.transport.get();
  if (transport == nullptr) {
    if (!state.json_fallback_enabled.load()) return false;
    emit_fallback(app, frame);
    return true;
  }
  std::lock_guard guard(*transport->lock);
  TransportControl& control = *transport->control;
  if (control.current_mode() != Mode::open) return false;

  // The frame's retained entry goes in before the frame can reach the worker,
  // which removes one entry per frame it takes. Senders hold the transport's
  // lock, so the newest entry is this frame's until the offer is answered.
  const std::uint8_t source = frame.source;
  const std::size_t bytes = frame.payload.size();
  std::size_t depth = 0;
  {
    std::lock_guard lock(control.retained_mutex);
    control.retained.push_back(static_cast<std::int64_t>(frame.timestamp_ms));
    depth = control.retained.size();
  }
  const FrameQueue::Offer offered = transport->queue->offer(frame);
  if (offered != FrameQueue::Offer::accepted) {
    std::lock_guard lock(control.retained_mutex);
    if (!control.retained.empty()) control.retained.pop_back();
  }
  switch (offered) {
    case FrameQueue::Offer::accepted:
      control.saturation_streak.store(0);
      count_accepted(control, source, bytes, depth);
      return true;
    case FrameQueue::Offer::disconnected:
      fail_send(app, *transport, frame, disconnected_message);
      return false;
    case FrameQueue::Offer::full: {
      const std::uint64_t streak = control.saturation_streak.fetch_add(1) + 1;
      control.refused_frames.fetch_add(1);
      if (streak < saturation_limit) {
        // A stall the interface may still catch up with: the frame is lost,
        // capture goes on, and the first loss of the run is on record.
        if (streak == 1) control.log_health_if_due(transport->registration_id, "queue_full");
        return true;
      }
      fail_send(app, *transport, frame, saturated_message);
      control.log_health_if_due(transport->registration_id, "saturated");
      return false;
    }
  }
  return false;
}

bool transport_failed(AudioPcmChannelState& state) {
  std::lock_guard lock(state.transport_mutex);
  if (state.transport == nullptr) return !state.json_fallback_enabled.load();
  return state.transport->control->current_mode() != Mode::open;
}

bool transport_failed(const capture_common::App& app) {
  const auto state = app.state<AudioPcmChannelState>();
  return state == nullptr || transport_failed(*state);
}

bool send_mic(const capture_common::App& app, std::vector<std::uint8_t> payload,
              std::uint32_t sample_rate, std::uint64_t timestamp_ms, std::optional<bool> is_speech,
              bool vpio, std::string_view capture_path, bool echo_cancelled, bool degraded) {
  const auto state = app.state<AudioPcmChannelState>();
  if (state == nullptr) return false;
  std::uint8_t flags = speech_flags(is_speech);
  if (vpio) flags |= flag_vpio;
  if (echo_cancelled) flags |= flag_echo_cancelled;
  if (degraded) flags |= flag_degraded;
  AudioPcmFrame frame{std::move(payload),
                      0,
                      timestamp_ms,
                      sample_rate,
                      source_mic,
                      flags,
                      capture_path_code(capture_path)};
  return send_or_fallback(app, *state, std::move(frame));
}

bool send_speaker(const capture_common::App& app, std::span<const std::int16_t> samples,
                  std::optional<bool> is_speech, std::uint64_t timestamp_ms) {
  const auto state = app.state<AudioPcmChannelState>();
  if (state == nullptr) return false;
  AudioPcmFrame frame{pcm_to_bytes(samples),   0, timestamp_ms, 16000, source_speaker,
                      speech_flags(is_speech), 0};
  return send_or_fallback(app, *state, std::move(frame));
}

}  // namespace speaker::audio_ipc
