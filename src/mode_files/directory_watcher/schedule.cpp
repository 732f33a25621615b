/*
 * Pure bookkeeping over instants passed in: events fill the pending set and move the last-event
 * time, and at_quiet_point weighs these against the limits without changing anything. The caller
 * does the work that is due and reports back through take_batch or drop_pending and
 * after_reconciliation.
 */
#include "mode_files/directory_watcher/schedule.h"

namespace mode_files::directory_watcher {
namespace {

using namespace std::chrono_literals;

// Whole seconds between two instants, truncated.
std::int64_t whole_seconds(Schedule::Time from, Schedule::Time to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace

Schedule::Schedule(Time now) : burst_start_(now), last_git_read_(now) {}

void Schedule::begin_event(Time now) {
  if (whole_seconds(burst_start_, now) >= 2) {
    burst_start_ = now;
    burst_count_ = 0;
  }
}

void Schedule::make_pending(const std::filesystem::path& path, Time now) {
  pending_.insert(path);
  // Counts calls, not distinct paths: a path already pending still raises the count.
  ++burst_count_;
  last_event_ = now;
  if (burst_count_ >= kBurstPaths) request("filesystem_burst", now);
}

void Schedule::request(std::string_view trigger, Time now) {
  // Keeping the first time stops repeated requests from pushing back the 14-second limit.
  if (!requested_at_) requested_at_ = now;
  trigger_ = std::string(trigger);
  last_event_ = now;
}

void Schedule::request_at_next_quiet_point(std::string_view trigger, Time now) {
  if (!requested_at_) requested_at_ = now;
  trigger_ = std::string(trigger);
  // 3 s truncates to 3, which passes "more than 2"; 2 s back would not.
  last_event_ = now - 3s;
}

bool Schedule::git_read_due(Time now) const { return whole_seconds(last_git_read_, now) >= 2; }

Schedule::Due Schedule::at_quiet_point(Time now) const {
  if (!requested_at_) {
    // Reached only without a request; an open request holds batches back.
    if (!pending_.empty() && last_event_ && now - *last_event_ >= 500ms) return Due::batch;
    return Due::nothing;
  }
  if (!last_event_ || whole_seconds(*last_event_, now) > 2 ||
      whole_seconds(*requested_at_, now) > 14) {
    return Due::reconciliation;
  }
  return Due::nothing;
}

std::set<std::filesystem::path> Schedule::take_batch() {
  last_event_.reset();
  return std::exchange(pending_, {});
}

void Schedule::after_reconciliation(Time now) {
  burst_start_ = now;
  burst_count_ = 0;
  requested_at_.reset();
  trigger_.clear();
  last_event_.reset();
}

}  // namespace mode_files::directory_watcher
