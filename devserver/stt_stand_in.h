// The speech-to-text stand-in of the devserver: the WebSocket route
// /api/ai/stt/stream. No speech model runs here: each connection finds speech
// segments in the 16 kHz PCM frames it receives (frame energy with a hang-over)
// and answers one deterministic line per segment that says it comes from the
// stand-in. Tests script texts, close codes, heartbeats, "done" and delays
// through this object or the loopback control route POST /__devserver/stt/script,
// and read back what each connection received.
//
// Threads: the connections run on the devserver's I/O thread; every public call
// may come from any thread (one mutex inside).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace devserver {

// What the next connections do. Applies until replaced.
struct SttScript {
  // Final texts per lane ("mic", "speaker", or "" without a lane), by segment
  // number from 1; segments beyond the list get the stand-in's own line.
  std::map<std::string, std::vector<std::string>> texts;
  bool heartbeats = true;
  bool answer_done = true;
  bool flush_capable = true;
  // Waited before every text message the stand-in sends.
  std::chrono::milliseconds reply_delay{0};
  // Closes the connection of `lane` once it has received `after_frames`
  // frames. Each entry is used once, by the first connection that reaches it.
  struct Close {
    std::string lane;
    std::size_t after_frames = 0;
    std::uint16_t code = 1011;
    std::string reason;
  };
  std::vector<Close> closes;

  // Reads the control route's body, for example
  //   {"texts": {"mic": ["hello there"]}, "heartbeats": false, "answer_done": false,
  //    "reply_delay_ms": 0, "closes": [{"lane": "speaker", "after_frames": 40,
  //    "code": 1011, "reason": "stand_in_drop"}]}
  static Result<SttScript> from_json(std::string_view text);
};

// What one connection received and how it ended.
struct SttConnectionRecord {
  std::string meeting_id;
  std::string lane;
  bool accepted = false;  // false: refused for its token
  std::size_t frames = 0;
  std::size_t speech_frames = 0;
  std::size_t odd_frames = 0;        // binary messages that were not 1024 bytes
  std::vector<std::uint8_t> pcm;     // every frame's bytes in order, up to 8 MiB
  std::vector<std::string> control;  // text messages received ("close", "flush_handoff")
  std::vector<std::string> sent;     // text messages sent
  std::optional<std::uint16_t> close_code;
  std::string close_reason;
};

// Finds speech in 32 ms frames: a frame is speech when its RMS is at least
// `threshold` (raw 16-bit units); a segment ends after `hang_over` frames
// without speech.
class SegmentFinder {
 public:
  enum class Step { none, start, speech, end };
  explicit SegmentFinder(double threshold = 400.0, int hang_over = 12)
      : threshold_(threshold), hang_over_(hang_over) {}
  // One frame of little-endian 16-bit samples.
  Step push(std::string_view frame);
  bool in_segment() const { return in_segment_; }
  // Speech frames of the current (or just ended) segment.
  int speech_frames() const { return speech_frames_; }
  // Ends an open segment now (a flush): answers whether one was open.
  bool end_now();

 private:
  double threshold_;
  int hang_over_;
  bool in_segment_ = false;
  int quiet_ = 0;
  int speech_frames_ = 0;
};

class SttStandIn {
 public:
  void set_script(SttScript script);
  SttScript script() const;
  // Takes the first unused close for `lane` that `frames` has reached.
  std::optional<SttScript::Close> take_close(std::string_view lane, std::size_t frames);

  // Connection bookkeeping, used by the route: a new connection on a meeting's
  // lane supersedes the one before it.
  struct Ticket {
    std::size_t index = 0;             // into connections()
    std::shared_ptr<bool> superseded;  // read and written on the I/O thread only
  };
  Ticket open(std::string meeting_id, std::string lane, bool accepted);
  void update(std::size_t index, const std::function<void(SttConnectionRecord&)>& change);

  std::vector<SttConnectionRecord> connections() const;

 private:
  mutable std::mutex mutex_;
  SttScript script_;
  std::vector<bool> closes_used_;
  std::vector<SttConnectionRecord> connections_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<bool>> current_;
};

// The stand-in's line for a segment without a scripted text.
std::string stand_in_line(std::string_view lane, int segment, int speech_frames);

}  // namespace devserver
