// The commands of the audio state: read and replace the voice-activity settings,
// read whether system audio is being captured, and the development switch that
// tells end-to-end runs to act as if the screen were off.
//
// get_vad_config, update_vad_config and get_capture_status run as tasks on the
// async runtime and hold one member's mutex only for a copy or a store;
// dev_e2e_screen_off answers at once. A running capture never sees a changed
// setting; the next start copies it.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/env.h"
#include "core/result.h"
#include "speaker/audio_state/audio_state.h"

namespace speaker::audio_state {

boost::asio::awaitable<Result<VadConfig>> get_vad_config(std::shared_ptr<AudioState> state);

// Refuses, with the stored settings unchanged, what validate_update() refuses.
boost::asio::awaitable<Status> update_vad_config(std::shared_ptr<AudioState> state,
                                                 VadConfig config);

boost::asio::awaitable<Result<bool>> get_capture_status(std::shared_ptr<AudioState> state);

// True only in a development build with BRISVALE_E2E_SCREEN_OFF exactly "1".
bool dev_e2e_screen_off();
bool dev_e2e_screen_off_for(bool dev_build, const core::env::Env& env);

}  // namespace speaker::audio_state
