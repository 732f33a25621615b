/*
 * Hands out wait permits from a process-wide map of per-client semaphores, refusing at once when
 * none is free.
 */
#include "mcp_server/live/wait_slots.h"

#include <map>
#include <mutex>
#include <string>

namespace mcp_server::live {

namespace {

struct SlotMap {
  std::mutex mutex;
  // std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::shared_ptr<WaitSlots>, std::less<>> by_client;  // guarded by mutex
};

SlotMap& slot_map() {
  static SlotMap map;
  return map;
}

std::shared_ptr<WaitSlots> slots_of(std::string_view client_id) {
  SlotMap& map = slot_map();
  std::lock_guard lock(map.mutex);
  auto found = map.by_client.find(client_id);
  if (found == map.by_client.end()) {
    found =
        map.by_client.emplace(std::string(client_id), std::make_shared<WaitSlots>(waits_per_client))
            .first;
  }
  return found->second;
}

}  // namespace

std::optional<WaitPermit> try_take_wait_slot(std::string_view client_id) {
  std::shared_ptr<WaitSlots> slots = slots_of(client_id);
  // The permit is built only after a slot is taken, because its destructor releases one; an
  // earlier permit would give back a slot that was never taken.
  if (!slots->try_acquire()) return std::nullopt;
  return std::optional<WaitPermit>(std::in_place, std::move(slots));
}

}  // namespace mcp_server::live
