/*
 * Keeps one entry per folder id in a process-wide map and runs a detached thread behind each. A
 * start claims the id under the lock first, then builds the event source and spawns the thread
 * outside it; whichever step fails takes the claim back. A stop removes the entry and signals the
 * thread through its control, so an id can be free again while its old thread is still ending. The
 * token tells such overlapping watchers apart, and a separate count tells when the threads have
 * ended.
 */
#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread_name.h"
#include "logging/logging.h"
#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_watcher/links.h"
#include "mode_files/directory_watcher/watcher.h"

namespace mode_files::directory_watcher {
namespace {

struct Entry {
  std::string token;  // tells a finishing thread whether the entry is still its own
  std::shared_ptr<MonitorControl> control;
};

// The process-wide registry of watchers (never destroyed, so a watcher thread
// still ending at process exit finds it).
struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> watchers;  // guarded by mutex
  // Counted apart from the map, because a stop erases the entry before its thread has ended.
  std::size_t running_threads = 0;        // guarded by mutex
  std::condition_variable threads_changed;
};

Registry& registry() {
  static Registry* value = new Registry();
  return *value;
}

// Removes the id's entry when it still holds `token`.
void remove_own_entry(const std::string& directory_id, const std::string& token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.watchers.find(directory_id);
  // After a stop and a new start, the id may belong to a newer watcher; the old thread's token
  // then differs and that entry stays.
  if (it != r.watchers.end() && it->second.token == token) r.watchers.erase(it);
}

bool is_directory(const std::string& path) {
  // stat follows links, so a symbolic link to a directory counts as one.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void start_watcher(const std::string& directory_id, const std::string& folder_path, bool startup) {
  Registry& r = registry();
  auto control = std::make_shared<MonitorControl>();
  const std::string token = random_uuid();
  {
    std::lock_guard lock(r.mutex);
    // Check and insertion share one lock, so of two simultaneous starts for an id only one goes
    // on.
    if (r.watchers.contains(directory_id)) return;
    r.watchers.emplace(directory_id, Entry{token, control});
  }

  // Shared by the source's callback and the thread, so the channel lives as long as either may use
  // it.
  auto events = std::make_shared<EventChannel>();
  const std::filesystem::path root(folder_path);
  platform::fswatch::Options options;
  // Dot folders and node_modules are never indexed: their trees stay unwatched,
  // which keeps the per-user watch limit for real sources.
  options.watch_directory = [](const std::filesystem::path& watched_root,
                               const std::filesystem::path& dir) {
    return !directory_scope::is_hard_ignored(watched_root, dir);
  };
  auto created = platform::fswatch::Watcher::create(
      [events](platform::fswatch::Notification n) { events->send(std::move(n)); },
      std::move(options));
  if (!created) {
    logging::write("[Watcher] failed to create watcher for {}: {}", folder_path, created.error());
    remove_own_entry(directory_id, token);
    return;
  }
  std::shared_ptr<platform::fswatch::Watcher> source = std::move(*created);
  if (const auto watched = source->watch_recursive(root); !watched) {
    logging::write("[Watcher] failed to watch {}: {}", folder_path, watched.error());
    remove_own_entry(directory_id, token);
    return;
  }

  const std::string name = "dir-watcher-" + directory_id.substr(0, 8);
  {
    std::lock_guard lock(r.mutex);
    // Counted before the spawn: a thread that ended at once would otherwise lower the unsigned
    // count below zero, and a waiter could see 0 while a thread is starting.
    ++r.running_threads;
  }
  try {
    // The lambda owns all that the loop refers to, the channel and control included. A stop that
    // came during the set-up is already in the control, which the loop checks before its first
    // receive.
    core::thread_name::spawn(name, [directory_id, root, events, control, token, startup,
                                    source]() mutable {
      run_watcher_loop(directory_id, root, *events, *control, startup);
      remove_own_entry(directory_id, token);
      logging::write("[Watcher] stopped for {}", root.native());
      // Ends the event stream before the thread counts as ended.
      source.reset();
      Registry& reg = registry();
      {
        std::lock_guard lock(reg.mutex);
        --reg.running_threads;
      }
      reg.threads_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard lock(r.mutex);
      --r.running_threads;
    }
    r.threads_changed.notify_all();
    remove_own_entry(directory_id, token);
  }
}

void stop_watcher(const std::string& directory_id) {
  Registry& r = registry();
  std::shared_ptr<MonitorControl> control;
  {
    std::lock_guard lock(r.mutex);
    const auto it = r.watchers.find(directory_id);
    if (it == r.watchers.end()) return;
    control = std::move(it->second.control);
    // Erasing comes before the stop request, so a running reconciliation, which asks the registry
    // and not the control, notices the stop too.
    r.watchers.erase(it);
  }
  control->request_stop();
}

void stop_all_watchers() {
  Registry& r = registry();
  std::map<std::string, Entry> taken;
  {
    std::lock_guard lock(r.mutex);
    // The swap empties the registry in one step; the requests are then sent without the lock.
    taken.swap(r.watchers);
  }
  for (auto& [id, entry] : taken) entry.control->request_stop();
}

void start_all_watchers() {
  const auto l = links();
  // The probe runs first, so its log line comes at start-up.
  l->git_available();
  const auto folders = l->list_all_mode_directories();
  if (!folders) {
    logging::write("[DirectoryMonitor] cannot restore monitors: {}", folders.error());
    return;
  }
  for (const auto& folder : *folders) {
    if (is_directory(folder.dir_path)) start_watcher(folder.id, folder.dir_path, true);
  }
}

bool monitor_is_active(const std::string& directory_id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.watchers.contains(directory_id);
}

bool wait_for_watcher_threads(std::chrono::milliseconds timeout) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  // The condition is tested before waiting, so with no thread running this answers true at once,
  // even for a zero timeout.
  return r.threads_changed.wait_for(lock, timeout, [&] { return r.running_threads == 0; });
}

}  // namespace mode_files::directory_watcher
