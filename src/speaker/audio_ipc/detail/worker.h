// The channel's worker thread: takes frames off the queue in order, numbers
// them, collects up to four within 96 ms of the first, waits for credit (at most
// four batches unacknowledged), writes the batch and sends it over the channel.
// It ends when the queue stays empty for one wait while the mode is not open,
// when the queue is disconnected, or at once when the channel refuses a batch.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/desktop/ipc.h"
#include "speaker/audio_ipc/frame_queue.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/capture_common/app.h"

namespace speaker::audio_ipc::detail {

void run_worker(capture_common::App app, std::shared_ptr<FrameQueue> queue,
                std::shared_ptr<platform::desktop::Channel> channel,
                std::shared_ptr<TransportControl> control, std::shared_ptr<std::mutex> lock,
                std::uint64_t registration_id);

}  // namespace speaker::audio_ipc::detail
