#include "speaker/capture_common/streaming/diarization_link.h"

#include <mutex>
#include <utility>

namespace speaker::capture_common::diarization_link {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<const Link> link = std::make_shared<const Link>();  // guarded by mutex
};

Installed& installed() {
  static auto* slot = new Installed;  // used by detached capture threads until exit
  return *slot;
}

std::shared_ptr<const Link> current() {
  Installed& slot = installed();
  const std::lock_guard lock(slot.mutex);
  return slot.link;
}

}  // namespace

void install(Link link) {
  auto next = std::make_shared<const Link>(std::move(link));
  Installed& slot = installed();
  const std::lock_guard lock(slot.mutex);
  slot.link = std::move(next);
}

void tap(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms) {
  const std::shared_ptr<const Link> link = current();
  if (link->tap) link->tap(samples, speech, timestamp_ms);
}

std::shared_ptr<void> start_session() {
  const std::shared_ptr<const Link> link = current();
  return link->start_session ? link->start_session() : nullptr;
}

}  // namespace speaker::capture_common::diarization_link
