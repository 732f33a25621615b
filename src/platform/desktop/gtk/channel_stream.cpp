#include "platform/desktop/gtk/channel_stream.h"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "core/unique_fd.h"
#include "logging/logging.h"

namespace platform::desktop::gtk {

struct ChannelStream::State {
  core::UniqueFd fd;     // our end; closed once the page's end is gone
  std::string pending;   // frames (or their tails) the socket has not taken yet
  std::size_t sent = 0;  // bytes of `pending` already written
  guint watch = 0;       // writability watch while something is pending
  bool accepting = true;

  ~State() { stop_watch(); }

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

  // Writes what the socket takes; watches for writability when it takes less.
  void flush() {
    while (sent < pending.size()) {
      const ssize_t n = ::send(fd.get(), pending.data() + sent, pending.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (watch == 0) watch = g_unix_fd_add(fd.get(), G_IO_OUT, &State::on_writable, this);
        return;
      }
      drop(n < 0 ? std::strerror(errno) : "no progress");
      return;
    }
    pending.clear();
    sent = 0;
    stop_watch();
  }

  static gboolean on_writable(gint, GIOCondition, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watch = 0;  // this source ends here; flush adds a new one if needed
    state->flush();
    return G_SOURCE_REMOVE;
  }
};

ChannelStream::ChannelStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChannelStream::~ChannelStream() = default;

Result<ChannelStream::Opened> ChannelStream::open() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return error(std::string("channel stream: ") + std::strerror(errno));
  }
  auto state = std::make_unique<State>();
  state->fd = core::UniqueFd(ends[1]);
  // WebKit owns the reading end from here (closed with the stream).
  GInputStream* body = g_unix_input_stream_new(ends[0], TRUE);
  return Opened{std::unique_ptr<ChannelStream>(new ChannelStream(std::move(state))), body};
}

bool ChannelStream::accepting() const { return state_->accepting; }

bool ChannelStream::write(std::uint64_t channel, std::uint64_t index,
                          std::span<const std::uint8_t> payload) {
  State& s = *state_;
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
  s.flush();
  return true;
}

}  // namespace platform::desktop::gtk
