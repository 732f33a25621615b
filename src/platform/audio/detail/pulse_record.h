// Record streams of the PulseAudio back end.
#pragma once
#include <memory>

#include "platform/audio/audio_server.h"
#include "platform/audio/detail/pulse_loop.h"

namespace platform::audio::detail {

Result<std::unique_ptr<RecordStream>> open_record(std::shared_ptr<PulseLoop> loop,
                                                  const RecordOptions& options,
                                                  std::shared_ptr<RecordHandler> handler);

}  // namespace platform::audio::detail
