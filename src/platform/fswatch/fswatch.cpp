/*
 * Watches directory trees with inotify, which covers one directory per watch, by keeping a watch
 * on each accepted subdirectory and a map from watch descriptor to path. A reader thread polls the
 * inotify descriptor and an eventfd, turns each batch of raw events into notifications and passes
 * them to the callback. The caller's thread adds roots while the reader adds and drops watches as
 * directories come and go, so the map is shared under a mutex. Destruction signals the eventfd and
 * joins the reader.
 */
#include "platform/fswatch/fswatch.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/thread_name.h"
#include "core/unique_fd.h"

namespace platform::fswatch {
namespace {

// Writes are reported when the file is closed, not on each write. IN_ONLYDIR with IN_DONT_FOLLOW
// makes adding a file or a symbolic link fail.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// Whether `path` is `dir` or lies below it (whole components).
bool at_or_below(const std::string& dir, const std::string& path) {
  // For dir `/a/b`, `/a/b/c` matches because a slash follows the prefix, while `/a/bc` does not.
  // The root `/` needs its own test, as its slash is already part of the prefix.
  if (!path.starts_with(dir)) return false;
  return path.size() == dir.size() || path[dir.size()] == '/' || dir == "/";
}

struct WatchedDir {
  std::string path;
  std::string root;  // the watched root this directory belongs to
};

}  // namespace

struct Watcher::State {
  Callback callback;
  Options options;
  core::UniqueFd inotify;
  core::UniqueFd stop;
  std::thread reader;

  std::mutex mutex;
  std::unordered_map<int, WatchedDir> dirs;  // guarded by mutex

  // Adds a watch for `dir`; the error number on failure, 0 on success.
  int add_one(const std::string& root, const std::string& dir) {
    const int wd = ::inotify_add_watch(inotify.get(), dir.c_str(), kWatchMask);
    if (wd < 0) return errno;
    std::lock_guard lock(mutex);
    // inotify returns the same descriptor for a directory already watched, so adding it again
    // replaces its entry instead of making a second one.
    dirs[wd] = WatchedDir{dir, root};
    return 0;
  }

  bool wanted(const std::string& root, const std::string& dir) const {
    // Without a filter, every directory is wanted.
    return !options.watch_directory || options.watch_directory(root, dir);
  }

  // Watches the directories below `top` (itself watched already) that the filter
  // lets through. Stops at the first failure for want of watches or memory.
  int add_below(const std::string& root, const std::string& top) {
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(
        top, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // is_directory() follows links, so links are ruled out separately; only real directories get
      // a watch.
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      const std::string dir = it->path().native();
      if (!wanted(root, dir)) {
        // Skips the whole subtree: a rejected directory's children are never offered to the
        // filter.
        it.disable_recursion_pending();
        continue;
      }
      const int code = add_one(root, dir);
      // These two would hit the following directories as well. Other failures, such as a directory
      // that has just vanished, cost only that one watch.
      if (code == ENOSPC || code == ENOMEM) return code;
    }
    return 0;
  }

  // Drops the watches of `dir` and everything under it. Each removal makes the kernel queue an
  // IN_IGNORED event, which handle_batch() skips because the descriptor is no longer in the map.
  void forget_below(const std::string& dir) {
    std::lock_guard lock(mutex);
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (at_or_below(dir, it->second.path)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Watches a directory that appeared under a watched one, and its subtree; a
  // lack of watches or memory becomes an error notification, since changes
  // below it will go unseen.
  void watch_new_tree(const std::string& root, const std::string& dir,
                      std::vector<Notification>& out) {
    if (!wanted(root, dir)) return;
    int code = add_one(root, dir);
    if (code == 0) code = add_below(root, dir);
    if (code == ENOSPC || code == ENOMEM) out.emplace_back(error(os_error_text(code)));
  }

  void run();
  void handle_batch(const char* data, std::size_t size);
};

void Watcher::State::handle_batch(const char* data, std::size_t size) {
  std::vector<Notification> out;
  auto push = [&](EventKind kind, ModifyKind modify, std::string path) {
    Event event{kind, modify, {std::filesystem::path(std::move(path))}};
    // One change can arrive twice: an attribute change on a watched subdirectory comes from its
    // parent's watch and from its own, with the same path. Equal events within a batch are passed
    // on once; errors are not compared.
    for (const auto& earlier : out) {
      if (earlier && *earlier == event) return;
    }
    out.emplace_back(std::move(event));
  };
  for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
    inotify_event header;
    std::memcpy(&header, data + at, sizeof header);
    const char* name_bytes = data + at + sizeof(inotify_event);
    // Advanced before any `continue`, so that a skipped event cannot stall the loop.
    at += sizeof(inotify_event) + header.len;
    // Handled before the lookup, since an overflow belongs to no watch and its descriptor is not
    // in the map.
    if (header.mask & IN_Q_OVERFLOW) {
      out.emplace_back(error("inotify event queue overflowed: events were lost"));
      continue;
    }
    WatchedDir dir;
    bool is_root = false;
    {
      std::lock_guard lock(mutex);
      const auto found = dirs.find(header.wd);
      if (found == dirs.end()) continue;
      // Copied so that the lock can be released: watch_new_tree() and forget_below() lock the same
      // non-recursive mutex.
      dir = found->second;
      is_root = dir.path == dir.root;
      // The kernel has already removed this watch, so only the map entry is left to erase.
      if (header.mask & IN_IGNORED) {
        dirs.erase(found);
        continue;
      }
    }
    // The name is padded with zero bytes up to header.len, so its real length is searched for. An
    // event about the watched directory itself has no name and takes the directory's own path.
    const std::string name(name_bytes, ::strnlen(name_bytes, header.len));
    const std::string path = name.empty() ? dir.path : dir.path + "/" + name;
    const bool is_dir = (header.mask & IN_ISDIR) != 0;
    if (header.mask & IN_CREATE) {
      if (is_dir) watch_new_tree(dir.root, path, out);
      push(EventKind::create, ModifyKind::any, path);
    }
    if (header.mask & IN_MOVED_FROM) {
      // A watch follows its directory when it is moved, so keeping it would report later changes
      // under the old path. If the directory stays inside a watched tree, the IN_MOVED_TO branch
      // watches it again under its new one.
      if (is_dir) forget_below(path);
      push(EventKind::modify, ModifyKind::name, path);
    }
    if (header.mask & IN_MOVED_TO) {
      if (is_dir) watch_new_tree(dir.root, path, out);
      push(EventKind::modify, ModifyKind::name, path);
    }
    if (header.mask & IN_CLOSE_WRITE) push(EventKind::modify, ModifyKind::data, path);
    if (header.mask & IN_ATTRIB) push(EventKind::modify, ModifyKind::metadata, path);
    if (header.mask & IN_DELETE) push(EventKind::remove, ModifyKind::any, path);
    // A subdirectory's own deletion or move also reaches its parent's watch,
    // which reported it above; only the root's needs its own event.
    if ((header.mask & IN_DELETE_SELF) && is_root) {
      push(EventKind::remove, ModifyKind::any, dir.path);
    }
    if ((header.mask & IN_MOVE_SELF) && is_root) {
      push(EventKind::modify, ModifyKind::name, dir.path);
    }
  }
  // Called on the reader thread, once the batch is processed and with the mutex free.
  for (auto& notification : out) callback(std::move(notification));
}

void Watcher::State::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      callback(error(os_error_text(errno)));
      return;
    }
    // Stop is checked first, so events still queued at that moment are not delivered.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      callback(error(os_error_text(errno)));
      return;
    }
    handle_batch(buffer, static_cast<std::size_t>(n));
  }
}

Result<std::unique_ptr<Watcher>> Watcher::create(Callback callback, Options options) {
  auto state = std::make_unique<State>();
  state->callback = std::move(callback);
  state->options = std::move(options);
  state->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->inotify.is_open()) return error(os_error_text(errno));
  state->stop.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!state->stop.is_open()) return error(os_error_text(errno));
  // The reader uses a plain pointer, which stays valid because moving the unique_ptr into the
  // Watcher leaves the State where it is.
  State* raw = state.get();
  try {
    state->reader = core::thread_name::spawn("fswatch", [raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return error(os_error_text(e.code().value()));
  }
  return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Waits for a running callback to return, so a Watcher must not be destroyed from its own
// callback: the reader would be joining itself.
Watcher::~Watcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state_->stop.get(), &one, sizeof one);
  if (state_->reader.joinable()) state_->reader.join();
}

Status Watcher::watch_recursive(const std::filesystem::path& root) {
  const std::string top = root.native();
  // The root is watched before its contents are listed, so a directory created meanwhile is seen
  // by the scan, by an event, or by both. The filter is not asked about the root. On failure, the
  // watches already added stay in place.
  if (const int code = state_->add_one(top, top); code != 0) return error(os_error_text(code));
  if (const int code = state_->add_below(top, top); code != 0) return error(os_error_text(code));
  return {};
}

}  // namespace platform::fswatch
