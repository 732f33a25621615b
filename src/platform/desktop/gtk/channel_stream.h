// The byte path of channels into one page: a long-lived response to the page's
// GET of ipc://localhost/__channel_stream whose body never ends, into which each
// binary channel message is written as a frame. A page that holds this stream
// takes binary messages without a script evaluation each (no base64, no script
// to compile, no reply), which is what keeps a PCM-rate stream cheap.
//
// Frame: channel id, message index and payload length as unsigned 32-bit
// little-endian integers, then the payload.
//
// The body WebKit reads is an input stream of our own over the stream's memory.
// `write` (any thread, never blocking) appends a frame and, when WebKit waits on
// a read, copies into WebKit's buffer at once and answers that read from the
// writing thread: a message costs the main loop one turn (the read's callback),
// with no socket, poll source or reading thread in between. Once more than
// max_pending_bytes wait unread, or the page went away (WebKit closed or dropped
// the body), the stream takes no new frames: `write` answers false and the
// caller sends that message, and every later one, by script instead. Frames
// already taken are still read, so nothing is lost while the page lives; the
// page's channels put messages back in index order whichever path they took.
//
// Thread-safe. The body is read asynchronously (as WebKit does); its reads
// answer on the context that was the thread's default when they started.
#pragma once
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <span>

#include "core/result.h"

namespace platform::desktop::gtk {

class ChannelStream {
 public:
  // Unread bytes beyond which the page counts as no longer reading.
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

  // Queues one frame and hands it to a waiting read. False, with nothing
  // queued, when the stream takes no more frames or the message does not fit a
  // frame (an id or a length over 32 bits).
  bool write(std::uint64_t channel, std::uint64_t index, std::span<const std::uint8_t> payload);

  // Whether `write` may still take frames.
  bool accepting() const;

  // Takes no more frames; the page reads what waits, then the end. Any thread;
  // also done when the stream is destroyed.
  void close();

  struct State;  // shared with the body (channel_stream.cpp)

 private:
  explicit ChannelStream(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::desktop::gtk
