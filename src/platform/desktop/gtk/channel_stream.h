// The byte path of channels into one page: a long-lived response to the page's
// GET of ipc://localhost/__channel_stream whose body never ends, into which each
// binary channel message is written as a frame. A page that holds this stream
// takes binary messages without a script evaluation each (no base64, no script
// to compile, no reply), which is what keeps a PCM-rate stream cheap.
//
// Frame: channel id, message index and payload length as unsigned 32-bit
// little-endian integers, then the payload.
//
// The stream is a socket pair: WebKit reads one end through a GInputStream, we
// write the other without blocking, from any thread: the channel's sender writes
// its frame straight into the socket, so a message costs the main loop no turn of
// its own. What the socket does not take at once waits in memory and is flushed
// on the main loop when the socket is writable again, so frames are never split
// between two writers and never block the sender. Once more
// than max_pending_bytes wait, or the page went away (the socket is closed), the
// stream takes no new frames: `write` answers false and the caller sends that
// message, and every later one, by script instead. Frames already taken are still
// flushed, so nothing is lost while the page lives; the page's channels put
// messages back in index order whichever path they took.
//
// Thread-safe; the socket watch runs on the default main context.
#pragma once
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <span>

#include "core/result.h"

namespace platform::desktop::gtk {

class ChannelStream {
 public:
  // Unsent bytes beyond which the page counts as no longer reading.
  static constexpr std::size_t max_pending_bytes = 8u << 20;

  // The stream and the input end WebKit reads (the caller owns that reference).
  struct Opened {
    std::unique_ptr<ChannelStream> stream;
    GInputStream* body = nullptr;
  };
  static Result<Opened> open();

  ~ChannelStream();
  ChannelStream(const ChannelStream&) = delete;
  ChannelStream& operator=(const ChannelStream&) = delete;

  // Queues one frame and writes what the socket takes. False, with nothing
  // queued, when the stream takes no more frames or the message does not fit a
  // frame (an id or a length over 32 bits).
  bool write(std::uint64_t channel, std::uint64_t index, std::span<const std::uint8_t> payload);

  // Whether `write` may still take frames.
  bool accepting() const;

  // Takes no more frames, drops what waits and closes our end (the page's read
  // ends). Main thread; also done when the stream is destroyed.
  void close();

 private:
  struct State;
  explicit ChannelStream(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;  // shared with the writability watch
};

}  // namespace platform::desktop::gtk
