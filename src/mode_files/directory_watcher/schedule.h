// When a folder watcher does its timed work: the changed paths waiting for the
// next batch, the burst window, and the pending reconciliation request. All
// timed work happens at quiet points (no event for 200 ms): a batch once 500 ms
// passed since the last counted event; a reconciliation once more than 2 whole
// seconds passed since the last event or more than 14 whole seconds since the
// request; git is read at most every 2 whole seconds. 25 paths made pending
// within one burst window (restarted after 2 whole seconds) turn into a
// reconciliation. Whole seconds are truncated, so "more than 2 whole seconds"
// means 3 s or more. A plain value owned by the watcher thread; time is passed in.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mode_files::directory_watcher {

class Schedule {
 public:
  using Time = std::chrono::steady_clock::time_point;

  static constexpr std::size_t kBurstPaths = 25;

  explicit Schedule(Time now);

  // An event arrived at `now`: restarts the burst window when 2 whole seconds
  // have passed since it began.
  void begin_event(Time now);
  // Makes `path` pending; the 25th path of a burst window requests a
  // reconciliation ("filesystem_burst").
  void make_pending(const std::filesystem::path& path, Time now);
  // Requests a reconciliation: an earlier request keeps its time, the latest
  // names the trigger; the request counts as an event.
  void request(std::string_view trigger, Time now);
  // A request that runs at the first quiet point: the last event is set 3 s back
  // (used at start-up and for an event-source error).
  void request_at_next_quiet_point(std::string_view trigger, Time now);

  bool git_read_due(Time now) const;
  void git_read_done(Time now) { last_git_read_ = now; }

  enum class Due { nothing, batch, reconciliation };
  Due at_quiet_point(Time now) const;

  // The pending paths, taken out for a batch; the last event is unset.
  std::set<std::filesystem::path> take_batch();
  // Drops the pending paths when a reconciliation starts.
  void drop_pending() { pending_.clear(); }
  // After a reconciliation that goes on: a new burst window, no request.
  void after_reconciliation(Time now);

  const std::string& trigger() const { return trigger_; }
  bool reconciliation_requested() const { return requested_at_.has_value(); }
  const std::set<std::filesystem::path>& pending() const { return pending_; }
  std::size_t burst_count() const { return burst_count_; }

 private:
  std::set<std::filesystem::path> pending_;
  Time burst_start_;
  std::size_t burst_count_ = 0;
  std::optional<Time> last_event_;
  std::optional<Time> requested_at_;
  std::string trigger_;
  Time last_git_read_;
};

}  // namespace mode_files::directory_watcher
