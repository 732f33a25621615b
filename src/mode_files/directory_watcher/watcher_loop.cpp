/*
 * The body of a watcher thread: after its set-up it waits up to 200 ms at a time for a
 * notification. Notifications only update the schedule; the work itself is done when a wait ends
 * empty, as a git check followed by at most one batch or reconciliation. The known files and the
 * last git state are held in memory by this one thread, and a completed full reconciliation
 * reloads the former from the stored rows.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/debug_text.h"
#include "logging/logging.h"
#include "mode_files/directory_watcher/event_filter.h"
#include "mode_files/directory_watcher/file_rows.h"
#include "mode_files/directory_watcher/links.h"
#include "mode_files/directory_watcher/reconciliation.h"
#include "mode_files/directory_watcher/schedule.h"
#include "mode_files/directory_watcher/watcher.h"

namespace mode_files::directory_watcher {
namespace {

using namespace std::chrono_literals;
namespace fw = platform::fswatch;
using GitSnapshot = monorepo_monitor::GitSnapshot;

// Keys each row by root joined with its relative path, the form in which events name files. A
// failed listing gives an empty map and no error.
KnownFiles load_known(const Links& links, const std::string& directory_id,
                      const std::filesystem::path& root) {
  KnownFiles known;
  if (auto files = links.list_directory_files(directory_id)) {
    for (auto& file : *files) {
      auto key = root / file.relative_path;
      known.emplace(std::move(key), std::move(file));
    }
  }
  return known;
}

std::string branch_debug(const std::optional<std::string>& branch) {
  return branch ? fmt::format("Some({})", core::debug_text::quoted(*branch)) : "None";
}

// Follows links. False for a directory and for whatever stat cannot read, not only for a missing
// file; a batch then treats the path as removed.
bool is_regular_file_now(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The state of one watcher thread.
class WatcherThread {
 public:
  WatcherThread(std::string directory_id, std::filesystem::path root, EventChannel& events,
                const MonitorControl& control)
      : links_(links()),
        id_(std::move(directory_id)),
        root_(std::move(root)),
        events_(events),
        control_(control),
        schedule_(links_->clock->monotonic_now()) {}

  void run(bool startup);

 private:
  // The loop goes on after completed and failed; only stopped ends it.
  enum class Outcome { completed, failed, stopped };

  Schedule::Time now() const { return links_->clock->monotonic_now(); }
  void set_up(bool startup);
  void handle(const fw::Notification& notification);
  void quiet_point();
  void apply_batch();
  Outcome reconcile();
  Outcome reconcile_steps();
  // Writes "update_failed" with `text`, logs it and invalidates the folder's
  // snapshots; the loop goes on.
  Outcome failed(const std::string& text);

  // Must stay declared before schedule_, whose construction reads the clock through it.
  std::shared_ptr<const Links> links_;
  std::string id_;
  std::filesystem::path root_;
  // Not owned, like control_: both must outlive the run.
  EventChannel& events_;
  const MonitorControl& control_;
  Schedule schedule_;
  KnownFiles known_;
  RuleCaches caches_;
  bool git_tracking_ = false;
  // The git state last seen, which may be ahead of the stored one until a reconciliation persists
  // it; empty when git is not tracked.
  GitSnapshot current_;
  bool stopped_ = false;  // a reconciliation found the registry entry gone
};

void WatcherThread::set_up(bool startup) {
  const Links& l = *links_;
  known_ = load_known(l, id_, root_);
  std::optional<StoredGitState> stored;
  // A failed read leaves this empty, which at start-up counts as a difference.
  if (auto read = l.get_repository_monitor_state(id_)) stored = *read;
  git_tracking_ =
      l.git_available() && l.git_output(root_, {"rev-parse", "--is-inside-work-tree"}) == "true";
  current_ = git_tracking_ ? l.read_git_snapshot(root_) : GitSnapshot{};
  if (startup) {
    const bool differs = !stored || stored->branch != current_.branch ||
                         stored->commit_hash != current_.commit ||
                         stored->detached != current_.detached;
    // The trigger matters later: only "startup_check" may take the short way out of a
    // reconciliation that finds no change.
    schedule_.request_at_next_quiet_point(differs ? "startup_git_change" : "startup_check", now());
  } else {
    persist_git_snapshot(l, id_, current_);
  }
  logging::write("[Watcher] thread alive, monitoring {} (git_tracking={})", root_.native(),
                 git_tracking_);
}

void WatcherThread::handle(const fw::Notification& notification) {
  const Schedule::Time t = now();
  // An error names no paths, so nothing can be made pending and the whole folder is compared
  // instead.
  if (!notification) {
    logging::write("[Watcher] notify error: {}", notification.error());
    schedule_.request_at_next_quiet_point("watcher_error", t);
    return;
  }
  // Comes before the paths are counted, so the first path after an expired window counts as 1 and
  // does not add to the old burst.
  schedule_.begin_event(t);
  for (const auto& path : notification->paths) {
    // A path of another kind than the two below leaves the last-event time alone, so it does not
    // restart the 500 ms, though its arrival does begin a new 200 ms wait.
    const PathAction action = classify_path(root_, path, *notification, known_, caches_);
    if (action.kind == PathAction::pending) {
      schedule_.make_pending(path, t);
    } else if (action.kind == PathAction::reconcile) {
      schedule_.request(action.trigger, t);
    }
  }
}

void WatcherThread::apply_batch() {
  const Links& l = *links_;
  const auto paths = schedule_.take_batch();
  std::size_t changed = 0;
  std::size_t removed = 0;
  for (const auto& path : paths) {
    // The disk as it is now decides, not the kind of event: a file created and deleted again
    // before the batch goes the way of a removal.
    if (is_regular_file_now(path)) {
      if (const auto done = handle_file_changed(l, id_, root_, path, known_)) {
        ++changed;
      } else {
        // The path has left the pending set, so a failure is logged and not tried again by this
        // batch.
        logging::write("[Watcher] handle_file_changed {}: {}", path.native(), done.error());
      }
    } else if (const auto done = handle_path_removed(l, id_, path, known_)) {
      ++removed;
    } else {
      logging::write("[Watcher] handle_path_removed {}: {}", path.native(), done.error());
    }
  }
  // With no success there is nothing to count, record or announce.
  if (changed + removed == 0) return;
  if (const auto counted =
          l.update_directory_file_count(id_, static_cast<std::int64_t>(known_.size()));
      !counted) {
    logging::write("[Watcher] update file count failed: {}", counted.error());
  }
  logging::write("[Watcher] batch applied: changed={} removed={} files={}", changed, removed,
                 known_.size());
  record_synced(l, id_);
  l.invalidate_directory(root_);
}

WatcherThread::Outcome WatcherThread::failed(const std::string& text) {
  const Links& l = *links_;
  // The status write may touch no row (the folder was removed); that is fine.
  [[maybe_unused]] const auto written = l.update_directory_status(id_, "update_failed", text);
  logging::write("[DirectoryMonitor] reconcile failed: trigger={} error={}", schedule_.trigger(),
                 text);
  l.invalidate_directory(root_);
  return Outcome::failed;
}

WatcherThread::Outcome WatcherThread::reconcile() {
  // The walk covers the whole folder, so single paths need no batch of their own. Events that
  // arrive during the work wait in the channel and are handled afterwards.
  schedule_.drop_pending();
  return reconcile_steps();
}

WatcherThread::Outcome WatcherThread::reconcile_steps() {
  const Links& l = *links_;
  const auto mode = l.directory_mode(id_);
  // Two different failures: the lookup itself failed, or it worked and found no such folder.
  if (!mode) return failed(mode.error());
  if (!*mode) return failed("connected directory no longer exists in the database");
  if (const auto s = l.update_directory_status(id_, "reconciling", std::nullopt); !s) {
    return failed(s.error());
  }
  const ReconciliationPlan plan = plan_reconciliation(root_, known_);
  l.record_walk_exclusions(id_, plan.invalid_names, plan.unreadable);
  // An unchanged folder skips the recount, reload and invalidation, but only for "startup_check";
  // after a git change the full sequence runs even with three empty lists.
  const bool nothing_changed = plan.added.empty() && plan.modified.empty() && plan.deleted.empty();
  if (nothing_changed && schedule_.trigger() == "startup_check") {
    persist_git_snapshot(l, id_, current_);
    if (const auto s = l.update_directory_status(id_, "updated", std::nullopt); !s) {
      return failed(s.error());
    }
    record_synced(l, id_);
    return Outcome::completed;
  }
  logging::write(
      "[DirectoryMonitor] reconcile trigger={} branch={} added={} modified={} deleted={} "
      "packages={}",
      schedule_.trigger(), branch_debug(current_.branch), plan.added.size(), plan.modified.size(),
      plan.deleted.size(), plan.packages.size());

  std::size_t indexed = 0;
  std::vector<std::string> failures;
  for (const auto* list : {&plan.added, &plan.modified}) {
    for (const auto& path : *list) {
      // Asked before each file, since a stop takes the entry out of the registry; this is how a
      // long pass ends early.
      if (!monitor_is_active(id_)) return Outcome::stopped;
      if (const auto done = handle_file_changed(l, id_, root_, path, known_)) {
        ++indexed;
      } else {
        // One bad file does not end the pass; its text goes into the final status.
        failures.push_back(fmt::format("{}: {}", path.native(), done.error()));
      }
    }
  }
  for (const auto& path : plan.deleted) {
    if (!monitor_is_active(id_)) return Outcome::stopped;
    if (const auto done = handle_path_removed(l, id_, path, known_); !done) {
      failures.push_back(fmt::format("{}: {}", path.native(), done.error()));
    }
  }
  // The last look before the closing writes, so a folder stopped during the final file gets no
  // count or status.
  if (!monitor_is_active(id_)) return Outcome::stopped;

  auto reloaded = l.list_directory_files(id_);
  // The new list is checked before known_ is cleared, so a failed reload leaves the old map in
  // use.
  if (!reloaded) return failed(reloaded.error());
  known_.clear();
  for (auto& file : *reloaded) {
    auto key = root_ / file.relative_path;
    known_.emplace(std::move(key), std::move(file));
  }
  if (const auto s = l.update_directory_file_count(id_, static_cast<std::int64_t>(known_.size()));
      !s) {
    return failed(s.error());
  }
  // Stored only once the files are done: if an earlier step failed or the watcher was stopped, the
  // old state remains, and a git change is still seen as a difference at the next start.
  persist_git_snapshot(l, id_, current_);
  std::string status = "updated";
  std::optional<std::string> message;
  if (!failures.empty()) {
    status = "updated_with_errors";
    // One line per file, so two failures give two lines of the form "path: error".
    message = fmt::format("{}", fmt::join(failures, "\n"));
  }
  if (const auto s = l.update_directory_status(id_, status, message); !s) {
    return failed(s.error());
  }
  l.invalidate_directory(root_);
  record_synced(l, id_);
  logging::write("[DirectoryMonitor] reconcile complete: indexed={} status={}", indexed, status);
  return Outcome::completed;
}

void WatcherThread::quiet_point() {
  const Schedule::Time t = now();
  if (git_tracking_ && schedule_.git_read_due(t)) {
    const GitSnapshot fresh = links_->read_git_snapshot(root_);
    schedule_.git_read_done(t);
    const char* change = nullptr;
    // The branch is compared first, so a checkout that changes both branch and commit is reported
    // as "branch_changed".
    if (fresh.branch != current_.branch) {
      change = "branch_changed";
    } else if (fresh.commit != current_.commit || fresh.detached != current_.detached) {
      change = "commit_changed";
    }
    if (change != nullptr) {
      // The request counts as an event at t, so the check below finds 0 s of quiet and normally
      // waits until 3 s have passed; only an older request beyond its 14 whole seconds runs now.
      schedule_.request(change, t);
      // Taken over at once, or the next read would report the same change again.
      current_ = fresh;
    }
  }
  switch (schedule_.at_quiet_point(t)) {
    case Schedule::Due::nothing:
      return;
    case Schedule::Due::batch:
      apply_batch();
      return;
    case Schedule::Due::reconciliation:
      break;
  }
  if (reconcile() == Outcome::stopped) {
    stopped_ = true;
    return;
  }
  // Also follows a failure, so a failed reconciliation is not repeated until something requests
  // one. The time is read anew because the work may have taken long, and the burst window must
  // start after it.
  schedule_.after_reconciliation(now());
}

void WatcherThread::run(bool startup) {
  set_up(startup);
  for (;;) {
    // Checked on every round, so an idle thread notices a stop within about 200 ms.
    if (control_.stop_requested()) return;
    auto received = events_.receive_for(200ms);
    if (received.kind == EventChannel::Received::notification) {
      handle(*received.value);
      // While notifications keep coming less than 200 ms apart, no quiet point is reached and no
      // timed work is done.
      continue;
    }
    if (received.kind == EventChannel::Received::disconnected) return;
    quiet_point();
    if (stopped_) return;
  }
}

}  // namespace

// The state lives only for this call. Set-up with its git calls happens here, on the watcher
// thread, so the starter does not wait for it.
void run_watcher_loop(const std::string& directory_id, const std::filesystem::path& folder,
                      EventChannel& events, const MonitorControl& control, bool startup) {
  WatcherThread(directory_id, folder, events, control).run(startup);
}

}  // namespace mode_files::directory_watcher
