#include "mcp_server/tools/meeting_state.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace mcp_server::tools {
namespace {

// Where the listener leaves the first answer for the waiting caller. Shared by
// both, so an event delivered while the caller is leaving still finds it.
struct Slot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> payload;  // guarded by mutex
};

// Removes the listener when the query ends, however it ends.
class ListenerGuard {
 public:
  ListenerGuard(const EventCalls& events, platform::desktop::ListenerId id)
      : events_(events), id_(id) {}
  ~ListenerGuard() { events_.unlisten(id_); }
  ListenerGuard(const ListenerGuard&) = delete;
  ListenerGuard& operator=(const ListenerGuard&) = delete;

 private:
  const EventCalls& events_;
  platform::desktop::ListenerId id_;
};

}  // namespace

EventCalls events_of(std::shared_ptr<platform::desktop::Desktop> desktop) {
  return EventCalls{
      .listen =
          [desktop](std::string event, platform::desktop::EventListener listener) {
            return desktop->listen(std::move(event), std::move(listener));
          },
      .unlisten = [desktop](platform::desktop::ListenerId id) { desktop->unlisten(id); },
      .emit = [desktop](std::string_view event,
                        std::string payload) { return desktop->emit(event, std::move(payload)); },
  };
}

std::optional<nlohmann::json> query_meeting_state(const EventCalls& events,
                                                  std::chrono::milliseconds wait) {
  auto slot = std::make_shared<Slot>();
  // Registered before the question goes out, so an answer cannot be missed; only
  // the first answer counts.
  const platform::desktop::ListenerId id = events.listen(
      std::string(state_changed_event), [slot](const platform::desktop::Event& event) {
        {
          const std::lock_guard lock(slot->mutex);
          if (slot->payload.has_value()) return;
          slot->payload = event.payload_json;
        }
        slot->arrived.notify_all();
      });
  const ListenerGuard remove_listener(events, id);
  if (!events.emit(query_state_event, "null").has_value()) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string payload;
  {
    std::unique_lock lock(slot->mutex);
    if (!slot->arrived.wait_until(lock, deadline, [&] { return slot->payload.has_value(); })) {
      return std::nullopt;
    }
    payload = *slot->payload;
  }
  nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<nlohmann::json> query_meeting_state(const App& app) {
  if (app.desktop == nullptr) return std::nullopt;
  return query_meeting_state(events_of(app.desktop), meeting_state_wait);
}

}  // namespace mcp_server::tools
