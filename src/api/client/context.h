// Single agent model steps with their cancellation, and the compaction of a
// live meeting's running summary, as requests to the back end.
//
// Agent-step ids: any usual UUID text (32 hex digits, hyphenated, in braces,
// "urn:uuid:" form; either case), normalized to the lower-case hyphenated form
// before any lookup. Two registries, each behind its own mutex and always
// locked pending-first:
//   pending        up to 32 steps in flight: id -> {cancel signal, user id}
//   early cancels  up to 64 (user id, id) pairs cancelled before their step
//                  registered, each for 120 s on the monotonic clock
// A cancel of a pending step of the same user fires its signal (the entry stays
// until the step's guard removes it); any other cancel is remembered as that
// user's early cancel, which the step's registration then consumes ("agent
// request cancelled"). Expired early cancels go when a step registers or a
// cancel arrives; nothing runs on a timer.
//
// agent_step(), in order: normalize the id; clamp the deadline to 250..120,000
// ms (30,000 when absent); take the base URL; the signed-in user's id
// ("Unauthorized"); register; the bearer token (AuthError's text); POST
// "/api/ai/agent/step" on the chat client with the deadline as the exchange's
// time limit; the reply head and then a 2xx body are raced against the cancel
// signal ("agent request cancelled"). Failures: "Network error: {}" (no head),
// "agent_step parse error: {}" (2xx body unreadable or not JSON),
// "agent_step backend error {status}: {body}" (any other status).
//
// compact_live_meeting_context(): see the function.
//
// Threads: any coroutine; no lock is held across a request.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async_cancellation.h"
#include "core/clock.h"
#include "core/result.h"

namespace api::client::context {

inline constexpr std::string_view invalid_id_text = "agent request id is invalid";
inline constexpr std::string_view unavailable_registry_text = "agent cancellation unavailable";
inline constexpr std::string_view cancelled_text = "agent request cancelled";
inline constexpr std::string_view unavailable_text = "agent request unavailable";

inline constexpr std::size_t max_pending_steps = 32;
inline constexpr std::size_t max_early_cancels = 64;
inline constexpr std::chrono::seconds early_cancel_lifetime{120};

// The lower-case hyphenated form, or "agent request id is invalid".
Result<std::string> validate_agent_request_id(std::string_view id);

// 30,000 ms when absent; otherwise clamped to 250..120,000.
std::uint64_t effective_deadline_ms(std::optional<std::uint64_t> deadline_ms);

class AgentStepRegistry;

// Removes its step from the pending registry when destroyed.
class PendingAgentStepGuard {
 public:
  PendingAgentStepGuard(PendingAgentStepGuard&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), id_(std::move(other.id_)) {}
  PendingAgentStepGuard& operator=(PendingAgentStepGuard&&) = delete;
  ~PendingAgentStepGuard();

 private:
  friend class AgentStepRegistry;
  PendingAgentStepGuard(AgentStepRegistry* registry, std::string id)
      : registry_(registry), id_(std::move(id)) {}
  AgentStepRegistry* registry_;
  std::string id_;
};

struct Registration {
  core::async::CancellationToken cancel_signal;  // cancelled when the step is cancelled
  PendingAgentStepGuard guard;
};

class AgentStepRegistry {
 public:
  // `clock` must outlive the registry.
  explicit AgentStepRegistry(const core::clock::Clock& clock = core::clock::system_clock())
      : clock_(clock) {}

  // "agent request cancelled", "agent request unavailable" or "agent
  // cancellation unavailable".
  Result<Registration> register_agent_step(const std::string& id, const std::string& user_id);
  // `id` in any accepted form; `user_id` the caller's.
  Status cancel_agent_step(std::string_view id, const std::string& user_id);

  std::size_t pending() const;
  std::size_t early_cancels() const;

 private:
  friend class PendingAgentStepGuard;
  void remove(const std::string& id);
  void prune_expired();  // caller holds both mutexes

  struct Pending {
    std::optional<core::async::CancellationToken> cancel;  // taken by a cancel
    std::string user_id;
  };
  struct Early {
    core::clock::MonoTime recorded;
    core::clock::MonoTime expires;
  };
  const core::clock::Clock& clock_;
  mutable std::mutex pending_mutex_;                            // taken first
  mutable std::mutex early_mutex_;                              // taken second
  bool broken_ = false;                                         // guarded by pending_mutex_
  std::map<std::string, Pending> pending_;                      // guarded by pending_mutex_
  std::map<std::pair<std::string, std::string>, Early> early_;  // guarded by early_mutex_
};

// The process's registries.
AgentStepRegistry& agent_steps();

struct AgentStepArgs {
  nlohmann::json messages;
  std::optional<nlohmann::json> tools;
  std::optional<std::string> system;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> session_scope;
  std::optional<std::uint64_t> deadline_ms;
  std::string request_id;
};

// The request body (keys as the back end reads them; only those given).
nlohmann::json agent_step_body(const AgentStepArgs& args, const std::string& normalized_id);

boost::asio::awaitable<Result<nlohmann::json>> agent_step(AgentStepArgs args,
                                                          AgentStepRegistry& registry);

// The cancel command's body: normalize, the signed-in user's id, then cancel.
boost::asio::awaitable<Status> cancel_agent_step(std::string request_id,
                                                 AgentStepRegistry& registry);

// Folds new items into a running summary. `kind` must be "chat" or
// "transcript" after trimming ("Invalid compact context kind"); items are
// trimmed and empty ones dropped; with none left the summary comes back
// unchanged (empty when absent) without a request. Otherwise POST
// "/api/ai/context/compact" {"kind", "existing_summary", "items"} on the API
// client (60 s in total) with the bearer token. Failures: the back-end client's
// text, the token's text, "Context compact request failed: {}", "Context
// compact failed ({status}): {body}", "Failed to parse compact response: {}",
// "Empty compact summary response".
boost::asio::awaitable<Result<std::string>> compact_live_meeting_context(
    std::string kind, std::optional<std::string> existing_summary, std::vector<std::string> items);

}  // namespace api::client::context
