/*
 * Keeps one folder watcher in a process-wide slot and turns its notifications into delayed, merged
 * events. A notification goes to the coalescer, which starts a thread for the first change and
 * lets that thread emit for those that follow. The coalescer is shared by the watcher's callback
 * and the running emission threads, so it outlives a watch that has been replaced.
 */
#include "lumivar/fileops/watch.h"

#include <mutex>
#include <thread>
#include <utility>

#include "core/json.h"
#include "logging/logging.h"
#include "lumivar/fileops/operations.h"
#include "platform/fswatch/fswatch.h"

namespace lumivar::fileops {
namespace {

constexpr const char* log_tag = "[lumivar-fileops]";

struct Watch {
  std::string path;  // as the interface sent it: the events' payload
  std::unique_ptr<::platform::fswatch::Watcher> watcher;
};

struct Slot {
  std::mutex mutex;
  std::optional<Watch> current;  // guarded by mutex
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Slot& watch_slot() {
  static Slot slot;
  return slot;
}

// Puts `next` into the slot (or empties it) and hands back what was there, to
// be dropped after the mutex is released.
std::optional<Watch> exchange_watch(std::optional<Watch> next) {
  Slot& slot = watch_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.current, next);
  return next;
}

}  // namespace

ChangeCoalescer::ChangeCoalescer(std::string path_text, EmitChanged emit, WatchTiming timing)
    : path_text_(std::move(path_text)), emit_(std::move(emit)), timing_(std::move(timing)) {}

void ChangeCoalescer::notify() {
  // The exchange tests and sets in one step, so of several threads notifying at once just one
  // starts a task.
  if (pending_.exchange(true)) return;  // an emission is already waiting
  // The task holds a shared reference, which keeps this object alive through the delay. The
  // coalescer must therefore be owned by a shared_ptr before notify() is called.
  auto task = [self = shared_from_this()] { self->emit_after_delay(); };
  if (timing_.start_thread) {
    timing_.start_thread(std::move(task));
    return;
  }
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    // Without this reset the flag would stay set and every later change would be taken as already
    // covered.
    pending_.store(false);
    logging::write("{} change event not sent: no thread: {}", log_tag, e.what());
  }
}

void ChangeCoalescer::emit_after_delay() {
  timing_.clock->sleep_for(timing_.delay);
  // Cleared before emitting, so a change arriving during the emission starts a new one. With a 300
  // ms delay, changes at 0 and 100 ms share the event at 300, and one at 350 ms brings another at
  // about 650.
  pending_.exchange(false);
  if (Status sent = emit_(core::json::write(path_text_)); !sent) {
    logging::write("{} change event not sent: {}", log_tag, sent.error());
  }
}

Status watch(const std::optional<std::string>& path, EmitChanged emit, WatchTiming timing) {
  if (!path.has_value()) {
    exchange_watch(std::nullopt);
    return {};
  }
  {
    Slot& slot = watch_slot();
    std::lock_guard lock(slot.mutex);
    // The lock ends with this block, so the slower setup below does not hold up other callers. Two
    // overlapping calls can both get past this check; the later exchange then decides which watch
    // stays.
    if (slot.current.has_value() && slot.current->path == *path) return {};
  }
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, existing_dir(*path));
  auto coalescer = std::make_shared<ChangeCoalescer>(*path, std::move(emit), std::move(timing));
  // Only the folder itself gets a watch: its direct entries are reported,
  // nothing deeper.
  ::platform::fswatch::Options options{
      .watch_directory = [](const std::filesystem::path& root,
                            const std::filesystem::path& directory) { return directory == root; }};
  auto watcher = ::platform::fswatch::Watcher::create(
      [coalescer](const ::platform::fswatch::Notification&) { coalescer->notify(); },
      std::move(options));
  if (!watcher) return error("watch: " + watcher.error());
  if (Status watching = (*watcher)->watch_recursive(folder); !watching) {
    return error("watch: " + watching.error());
  }
  // Runs only once the new watcher is working, so the earlier returns leave the old watch running.
  // The old watch comes back as a temporary and is destroyed at the end of this statement.
  exchange_watch(Watch{*path, std::move(*watcher)});
  return {};
}

std::optional<std::string> watched_path() {
  Slot& slot = watch_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.current.has_value()) return std::nullopt;
  return slot.current->path;
}

}  // namespace lumivar::fileops
