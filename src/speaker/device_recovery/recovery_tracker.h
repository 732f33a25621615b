// Groups the failures of one capture into recovery episodes, numbers them,
// grants retries with a growing delay (250 ms, 500 ms, 1 s, then 2 s) and gives
// up on an episode 30 s after it began.
//
// States: no episode open; open and recovering (retries granted); open and
// marked recovered. A failure while recovering continues the episode; one less
// than 10 s after the recovery mark continues it too and is flagged
// refailed_after_recovery; any later failure opens the next episode; a failure
// 30 s or more after the episode began exhausts and closes it.
//
// A plain value without locks: its owner guards it with a mutex and passes the
// current instant, so tests drive it with any instants they like.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace speaker::device_recovery {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

struct Retry {
  std::uint64_t episode = 0;
  std::uint32_t attempt = 0;  // from 1 within the episode
  Duration delay{};           // wait this long before retrying
  Duration elapsed{};         // since the episode began
  bool started = false;       // this failure opened the episode
  bool refailed_after_recovery = false;
  friend bool operator==(const Retry&, const Retry&) = default;
};

struct Exhausted {
  std::string first_reason;
  std::string final_reason;
  Duration elapsed{};
  std::uint64_t episode = 0;
  std::uint32_t attempts = 0;  // retries granted before
  friend bool operator==(const Exhausted&, const Exhausted&) = default;
};

using RecoveryDecision = std::variant<Retry, Exhausted>;

// What marking an episode recovered hands back.
struct Recovered {
  std::uint64_t episode = 0;
  std::uint32_t attempts = 0;
  Duration elapsed{};
};

class RecoveryTracker {
 public:
  // The episode window, the back-off and the grace after a recovery.
  static constexpr Duration episode_window = std::chrono::seconds(30);
  static constexpr Duration first_delay = std::chrono::milliseconds(250);
  static constexpr Duration longest_delay = std::chrono::seconds(2);
  static constexpr Duration refail_grace = std::chrono::seconds(10);

  // Records one failure of the capture at `now`.
  RecoveryDecision on_failure(Instant now, std::string_view reason);

  // Marks the open episode recovered at `now`; nothing (and no change) when no
  // episode is open or it is already marked.
  std::optional<Recovered> mark_recovered(Instant now);

  bool has_episode() const { return first_reason_.has_value(); }
  bool is_recovered() const { return recovered_at_.has_value(); }
  std::uint64_t episode() const { return episode_; }
  std::uint32_t attempts() const { return attempts_; }
  Instant started_at() const { return started_at_; }
  std::uint64_t episodes() const { return episodes_; }

 private:
  std::optional<std::string> first_reason_;  // none: no episode open
  Instant started_at_{};
  std::uint64_t episode_ = 0;
  std::uint32_t attempts_ = 0;
  std::optional<Instant> recovered_at_;
  std::uint64_t episodes_ = 0;
};

}  // namespace speaker::device_recovery
