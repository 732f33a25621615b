// The long-poll slots of the clients: each client may have at most two
// wait_for_transcript calls running at once. A client's two slots are made at
// its first wait and kept for the life of the process; a third call is refused,
// never queued.
//
// Threads: any. The map's lock is held only to find or make a client's slots;
// taking a slot never waits.
#pragma once
#include <memory>
#include <optional>
#include <semaphore>
#include <string_view>

namespace mcp_server::live {

inline constexpr std::ptrdiff_t waits_per_client = 2;

using WaitSlots = std::counting_semaphore<waits_per_client>;

// One taken slot; given back when the permit is destroyed, however the call ends.
class WaitPermit {
 public:
  explicit WaitPermit(std::shared_ptr<WaitSlots> slots) : slots_(std::move(slots)) {}
  WaitPermit(WaitPermit&&) noexcept = default;
  WaitPermit& operator=(WaitPermit&&) = delete;
  WaitPermit(const WaitPermit&) = delete;
  WaitPermit& operator=(const WaitPermit&) = delete;
  ~WaitPermit() {
    if (slots_ != nullptr) slots_->release();
  }

 private:
  std::shared_ptr<WaitSlots> slots_;
};

// A slot of the client, or none when both are taken.
std::optional<WaitPermit> try_take_wait_slot(std::string_view client_id);

}  // namespace mcp_server::live
