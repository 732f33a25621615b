#include "platform/desktop/gtk/channel_stream.h"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "core/unique_fd.h"
#include "logging/logging.h"

namespace platform::desktop::gtk {

struct ChannelStream::State : std::enable_shared_from_this<State> {
  mutable std::mutex mutex;
  core::UniqueFd fd;      // our end; closed once the page's end is gone; guarded by mutex
  std::string pending;    // frames (or their tails) the socket has not taken yet; guarded
  std::size_t sent = 0;   // bytes of `pending` already written; guarded by mutex
  guint watch = 0;        // writability watch while something is pending; guarded by mutex
  bool arming = false;    // a watch was asked of the main loop; guarded by mutex
  bool accepting = true;  // guarded by mutex

  // With the lock held. Removing a source is safe from any thread; its callback
  // holds its own reference to this state.
  void stop_watch() {
    if (watch != 0) g_source_remove(watch);
    watch = 0;
  }

  void drop(std::string_view why) {
    logging::write("[ChannelStream] page stream closed: {}", why);
    stop_watch();
    fd.reset();
    pending.clear();
    sent = 0;
    accepting = false;
  }

  // With the lock held: writes what the socket takes. Answers whether bytes are
  // left for a writability watch.
  bool flush() {
    while (sent < pending.size()) {
      const ssize_t n = ::send(fd.get(), pending.data() + sent, pending.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      drop(n < 0 ? std::strerror(errno) : "no progress");
      return false;
    }
    pending.clear();
    sent = 0;
    stop_watch();
    return false;
  }

  // With the lock held, on the main thread: watches for writability.
  void watch_writable() {
    if (watch != 0 || !fd.is_open()) return;
    watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd.get(), G_IO_OUT, &State::on_writable,
                               new std::shared_ptr<State>(shared_from_this()), &State::release);
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

  static gboolean on_writable(gint, GIOCondition, gpointer data) {
    State& state = **static_cast<std::shared_ptr<State>*>(data);
    std::lock_guard lock(state.mutex);
    if (state.watch != g_source_get_id(g_main_current_source())) return G_SOURCE_REMOVE;
    if (state.flush()) return G_SOURCE_CONTINUE;
    state.watch = 0;  // flush stopped nothing: this source ends here
    return G_SOURCE_REMOVE;
  }

  // A sender off the main thread left bytes behind: the main loop adds the watch.
  static gboolean on_arm(gpointer data) {
    State& state = **static_cast<std::shared_ptr<State>*>(data);
    std::lock_guard lock(state.mutex);
    state.arming = false;
    if (state.flush()) state.watch_writable();
    return G_SOURCE_REMOVE;
  }
};

ChannelStream::ChannelStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

ChannelStream::~ChannelStream() { close(); }

Result<ChannelStream::Opened> ChannelStream::open() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return error(std::string("channel stream: ") + std::strerror(errno));
  }
  auto state = std::make_shared<State>();
  state->fd = core::UniqueFd(ends[1]);
  // WebKit owns the reading end from here (closed with the stream).
  GInputStream* body = g_unix_input_stream_new(ends[0], TRUE);
  return Opened{std::unique_ptr<ChannelStream>(new ChannelStream(std::move(state))), body};
}

bool ChannelStream::accepting() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepting;
}

void ChannelStream::close() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.stop_watch();
  s.fd.reset();
  s.pending.clear();
  s.sent = 0;
  s.accepting = false;
}

bool ChannelStream::write(std::uint64_t channel, std::uint64_t index,
                          std::span<const std::uint8_t> payload) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.accepting) return false;
  constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
  if (channel > max32 || index > max32 || payload.size() > max32) return false;
  if (s.pending.size() - s.sent + payload.size() + 12 > max_pending_bytes) {
    // The page is not reading: later messages go by script, and what waits here
    // still goes out if it starts again.
    logging::write("[ChannelStream] page is not reading; later messages go by script");
    s.accepting = false;
    return false;
  }
  auto put = [&s](std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      s.pending.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
  };
  put(channel);
  put(index);
  put(payload.size());
  s.pending.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  // Behind bytes already waiting for the watch, the frame waits too (order).
  if (s.watch != 0 || s.arming || !s.flush()) return true;
  if (g_main_context_is_owner(g_main_context_default())) {
    s.watch_writable();
  } else {
    // Always deferred to the loop (never run here, under the lock).
    s.arming = true;
    GSource* arm = g_idle_source_new();
    g_source_set_priority(arm, G_PRIORITY_DEFAULT);
    g_source_set_callback(arm, &State::on_arm, new std::shared_ptr<State>(s.shared_from_this()),
                          &State::release);
    g_source_attach(arm, nullptr);
    g_source_unref(arm);
  }
  return true;
}

}  // namespace platform::desktop::gtk
