// The four commands by which the interface drives the ordered PCM channel:
// register its channel (a new transport replaces the old one), acknowledge
// batches cumulatively by their last sequence number, unregister, and disable
// (close but keep registered). All four are answered synchronously; registration
// and unregistration wait for an old worker to end (at most one 96 ms wait).
//
// Errors are the interface-visible texts of the commands; unregistration and
// disabling never fail.
#pragma once
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "platform/desktop/desktop.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"

namespace speaker::audio_ipc {

Result<std::uint64_t> register_audio_pcm_channel(
    std::shared_ptr<AudioPcmChannelState> state,
    std::shared_ptr<speaker::audio_state::AudioState> audio,
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::shared_ptr<platform::desktop::Channel> channel);

Status ack_audio_pcm_batch(std::shared_ptr<AudioPcmChannelState> state,
                           std::uint64_t registration_id, std::uint64_t last_sequence);

void unregister_audio_pcm_channel(std::shared_ptr<AudioPcmChannelState> state,
                                  std::shared_ptr<speaker::audio_state::AudioState> audio,
                                  std::uint64_t registration_id);

void disable_audio_pcm_channel(std::shared_ptr<AudioPcmChannelState> state,
                               std::uint64_t registration_id);

}  // namespace speaker::audio_ipc
