#include "platform/desktop/gtk/channel_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "logging/logging.h"

namespace platform::desktop::gtk {

struct ChannelStream::State {
  // A read WebKit waits on: answered by the next write, the close of our side or
  // the cancellation of its cancellable, whichever takes it out of `read` first.
  struct Read {
    GTask* task = nullptr;  // owned
    std::uint8_t* buffer = nullptr;
    std::size_t count = 0;
    GCancellable* cancellable = nullptr;  // compared only
  };

  ~State() {
    if (watched != nullptr) g_object_unref(watched);
  }

  std::mutex mutex;
  std::string pending;       // frames (or their tails) not read yet; guarded by mutex
  std::size_t taken = 0;     // bytes of `pending` already read; guarded by mutex
  bool accepting = true;     // guarded by mutex
  bool ended = false;        // our side closed: reads end after `pending`; guarded by mutex
  std::optional<Read> read;  // guarded by mutex
  // The cancellable whose cancellation ends a waiting read: WebKit passes the
  // same one for every read of a response, so it is watched once, not per read.
  // Its handler holds only a weak reference and is never disconnected (it goes
  // with the cancellable). Owned; guarded by mutex.
  GCancellable* watched = nullptr;

  // With the lock held: moves what waits into `buffer`.
  std::size_t copy_out(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, pending.size() - taken);
    if (n > 0) std::memcpy(buffer, pending.data() + taken, n);
    taken += n;
    if (taken == pending.size()) {
      pending.clear();
      taken = 0;
    }
    return n;
  }

  // Answers a read taken out of `read`, without the lock. The task itself
  // reports a cancellation.
  static void finish(Read done, gssize bytes) {
    g_task_return_int(done.task, bytes);
    g_object_unref(done.task);
  }
};

namespace {

using StateRef = std::shared_ptr<ChannelStream::State>;
using WeakState = std::weak_ptr<ChannelStream::State>;

// The body's type: an input stream over the stream's memory.
struct BodyInstance {
  GInputStream parent;
  StateRef* state;  // owned; freed by finalize
};

struct BodyClass {
  GInputStreamClass parent_class;
};

GType body_type();

ChannelStream::State& state_of(GInputStream* stream) {
  return **reinterpret_cast<BodyInstance*>(stream)->state;
}

void release_weak_state(gpointer data) { delete static_cast<WeakState*>(data); }

// A cancelled read ends at once. Runs in the cancelling thread.
void on_cancelled(GCancellable* cancellable, gpointer data) {
  const StateRef state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  std::optional<ChannelStream::State::Read> cancelled;
  {
    std::lock_guard lock(state->mutex);
    if (state->read && state->read->cancellable == cancellable) cancelled.swap(state->read);
  }
  if (cancelled) ChannelStream::State::finish(*cancelled, 0);
}

void body_read_async(GInputStream* stream, void* buffer, gsize count, int,
                     GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  if (g_task_return_error_if_cancelled(task)) {
    g_object_unref(task);
    return;
  }
  const StateRef state = *reinterpret_cast<BodyInstance*>(stream)->state;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  {
    std::unique_lock lock(state->mutex);
    if (!state->pending.empty() || state->ended) {
      const std::size_t n = state->copy_out(bytes, count);
      lock.unlock();
      g_task_return_int(task, static_cast<gssize>(n));
      g_object_unref(task);
      return;
    }
    state->read = ChannelStream::State::Read{task, bytes, count, cancellable};
    if (cancellable == nullptr || cancellable == state->watched) return;
    if (state->watched != nullptr) g_object_unref(state->watched);
    state->watched = G_CANCELLABLE(g_object_ref(cancellable));
  }
  // Connected once the read is stored: a cancellable cancelled meanwhile runs
  // the handler right here, which then finds the read.
  g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), new WeakState(state),
                        release_weak_state);
}

gssize body_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// WebKit reads asynchronously; a blocking read would have nothing to wake it.
gssize body_read(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                      "the channel stream is read asynchronously");
  return -1;
}

// WebKit closed the body (or dropped it): the page is gone.
gboolean body_close(GInputStream* stream, GCancellable*, GError**) {
  ChannelStream::State& state = state_of(stream);
  std::lock_guard lock(state.mutex);
  if (state.accepting) logging::write("[ChannelStream] page stream closed by the page");
  state.accepting = false;
  state.pending.clear();
  state.taken = 0;
  return TRUE;
}

void body_finalize(GObject* object) {
  auto* self = reinterpret_cast<BodyInstance*>(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType body_type() {
  static const GType type = g_type_register_static_simple(
      G_TYPE_INPUT_STREAM, "BrisvaleChannelStreamBody", sizeof(BodyClass),
      [](gpointer klass, gpointer) {
        G_OBJECT_CLASS(klass)->finalize = body_finalize;
        GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
        input->read_fn = body_read;
        input->read_async = body_read_async;
        input->read_finish = body_read_finish;
        input->close_fn = body_close;
      },
      sizeof(BodyInstance), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

ChannelStream::ChannelStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

ChannelStream::~ChannelStream() { close(); }

Result<ChannelStream::Opened> ChannelStream::open() {
  auto state = std::make_shared<State>();
  auto* body = static_cast<BodyInstance*>(g_object_new(body_type(), nullptr));
  body->state = new StateRef(state);
  return Opened{std::unique_ptr<ChannelStream>(new ChannelStream(std::move(state))),
                G_INPUT_STREAM(body)};
}

bool ChannelStream::accepting() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepting;
}

void ChannelStream::close() {
  std::optional<State::Read> waiting;
  {
    std::lock_guard lock(state_->mutex);
    state_->accepting = false;
    state_->ended = true;
    waiting.swap(state_->read);
  }
  // A read waits only when nothing does: it gets the end.
  if (waiting) State::finish(*waiting, 0);
}

bool ChannelStream::write(std::uint64_t channel, std::uint64_t index,
                          std::span<const std::uint8_t> payload) {
  State& s = *state_;
  std::optional<State::Read> waiting;
  std::size_t given = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!s.accepting) return false;
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    if (channel > max32 || index > max32 || payload.size() > max32) return false;
    if (s.pending.size() - s.taken + payload.size() + 12 > max_pending_bytes) {
      // The page is not reading: later messages go by script, and what waits here
      // still goes out if it starts again.
      logging::write("[ChannelStream] page is not reading; later messages go by script");
      s.accepting = false;
      return false;
    }
    char header[12];
    for (int i = 0; i < 4; ++i) {
      const int shift = 8 * i;
      header[i] = static_cast<char>((channel >> shift) & 0xFFu);
      header[4 + i] = static_cast<char>((index >> shift) & 0xFFu);
      header[8 + i] = static_cast<char>((payload.size() >> shift) & 0xFFu);
    }
    s.pending.append(header, sizeof header);
    s.pending.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (s.read) {
      given = s.copy_out(s.read->buffer, s.read->count);
      waiting.swap(s.read);
    }
  }
  // Answered from this thread; GIO runs the read's callback on the main loop.
  if (waiting) State::finish(*waiting, static_cast<gssize>(given));
  return true;
}

}  // namespace platform::desktop::gtk
