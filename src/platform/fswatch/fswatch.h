// File-system change notifications for a folder tree, on inotify: one watch per
// directory, added for new directories as they appear (created or moved in) and
// dropped for directories moved away, so a tree is watched recursively. A caller's
// filter can leave whole subtrees unwatched (the connected folders leave dot
// folders and node_modules out, which keeps the per-user watch limit for real
// sources). Each notification is an event (a kind and the affected absolute
// paths) or an error of the event source; a lost-events overflow of the kernel
// queue is such an error, and so is a new directory that cannot be watched for
// want of watches, so the receiver knows it must look at the whole tree again.
//
// Mapping: a created entry is `create`; an entry moved away or in is `modify`
// with the `name` sub-kind (one event per side); a file closed after writing is
// `modify`/`data` (one event per write session, not per write call); a changed
// attribute or time is `modify`/`metadata`; a deleted entry is `remove`, as is the
// watched root itself when it goes. Identical events within one read of the
// kernel queue are sent once.
//
// Threads: each Watcher owns one reader thread ("fswatch"), which calls the
// callback for every notification in order. The callback must not destroy its
// Watcher. watch_recursive may be called from any thread. Destroying the Watcher
// stops the reader; once the destructor returns no callback runs any more.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/result.h"

namespace platform::fswatch {

enum class EventKind { any, access, create, modify, remove, other };
enum class ModifyKind { any, data, metadata, name, other };

struct Event {
  EventKind kind = EventKind::any;
  ModifyKind modify = ModifyKind::any;  // meaningful when kind is modify
  std::vector<std::filesystem::path> paths;

  bool operator==(const Event&) const = default;
};

// An event, or the text of an event-source error.
using Notification = Result<Event>;

struct Options {
  // Whether `directory` (below the watched `root`) gets a watch; false leaves it
  // and everything below it unwatched. Called on the reader thread and in
  // watch_recursive. Empty: every directory is watched.
  std::function<bool(const std::filesystem::path& root, const std::filesystem::path& directory)>
      watch_directory;
};

class Watcher {
 public:
  using Callback = std::function<void(Notification)>;

  // Starts the reader thread. Fails with the system's text when inotify or the
  // thread cannot be had.
  static Result<std::unique_ptr<Watcher>> create(Callback callback, Options options = {});
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Watches `root` and the directories below it that the filter lets through.
  // Fails with the system's text when the root cannot be watched, or when a
  // directory below it cannot for want of watches ("No space left on device"
  // means the per-user limit); directories that vanish meanwhile are passed over.
  Status watch_recursive(const std::filesystem::path& root);

 private:
  struct State;
  explicit Watcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::fswatch
