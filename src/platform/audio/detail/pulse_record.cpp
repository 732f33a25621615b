#include "platform/audio/detail/pulse_record.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace platform::audio::detail {

namespace {

// How long after its start a stream is held to what the time since can hold.
constexpr std::chrono::seconds backlog_window{3};
// How far ahead of the time since the start a stream may be before the rest is
// taken as backlog: a source renders a little ahead, and the first fragment may
// hold audio from just before the start.
constexpr double backlog_slack_fragments = 3;

class PulseRecordStream final : public RecordStream {
 public:
  PulseRecordStream(std::shared_ptr<PulseLoop> loop, std::shared_ptr<RecordHandler> handler,
                    const RecordOptions& options)
      : loop_(std::move(loop)),
        handler_(std::move(handler)),
        rate_(options.rate),
        channels_(options.channels),
        format_(options.format),
        frame_bytes_(static_cast<std::size_t>(channels_) *
                     (format_ == SampleFormat::float32 ? sizeof(float) : sizeof(std::int16_t))),
        fragment_frames_(std::max<std::size_t>(
            static_cast<std::size_t>(rate_) * options.fragment_ms / 1000, 1)) {}

  ~PulseRecordStream() override {
    LoopLock lock(loop_->loop());
    detach();
  }

  std::uint32_t rate() const override { return rate_; }
  std::uint8_t channels() const override { return channels_; }

  // Called with the loop lock held.
  Status connect(pa_context* context, const RecordOptions& options) {
    pa_sample_spec spec{};
    spec.format = format_ == SampleFormat::float32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
    spec.rate = rate_;
    spec.channels = channels_;
    if (pa_sample_spec_valid(&spec) == 0)
      return error("Invalid record format: " + std::to_string(rate_) + " Hz, " +
                   std::to_string(channels_) + " channels");
    stream_ = pa_stream_new(context, options.stream_name.c_str(), &spec, nullptr);
    if (stream_ == nullptr) return error(PulseLoop::context_error(context));
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = std::numeric_limits<std::uint32_t>::max();
    attributes.tlength = std::numeric_limits<std::uint32_t>::max();
    attributes.prebuf = std::numeric_limits<std::uint32_t>::max();
    attributes.minreq = std::numeric_limits<std::uint32_t>::max();
    attributes.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(options.fragment_ms) * PA_USEC_PER_MSEC, &spec));
    // Blocks may come while the connection is still being waited for below.
    started_at_ = std::chrono::steady_clock::now();
    auto flags = static_cast<int>(PA_STREAM_ADJUST_LATENCY);
    if (options.dont_move) flags |= PA_STREAM_DONT_MOVE;
    if (pa_stream_connect_record(stream_, options.source.c_str(), &attributes,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
      std::string text = PulseLoop::context_error(context);
      detach();
      return error(std::move(text));
    }
    pa_stream* stream = stream_;
    const bool answered =
        loop_->wait_state([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    if (!answered) {
      detach();
      return error(loop_->timeout_text());
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      std::string text =
          "Recording from " + options.source + " failed: " + PulseLoop::context_error(context);
      detach();
      return error(std::move(text));
    }
    ready_ = true;
    return {};
  }

 private:
  void detach() {
    if (stream_ == nullptr) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    self->loop_->signal_state();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!self->ready_ || self->ended_) return;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      self->ended_ = true;
      const std::string reason = PulseLoop::context_error(pa_stream_get_context(stream));
      self->handler_->on_ended(reason);
    }
  }

  // In the stream's first seconds: the readable bytes beyond what the time since
  // the start can hold (and a few fragments), which is older than the stream. A
  // source that renders in long blocks (a null source holds up to two seconds)
  // hands a new stream its whole block at once, most of it from before the
  // stream began; that part was never this capture's input and would arrive as a
  // burst that floods the consumer. The block comes in fragment-sized pieces, one
  // read each: a piece that would keep less than a fragment after the cut is left
  // out whole, as the cut would otherwise leave a run of one-frame slivers. Later
  // on nothing is left out: a source whose clock runs a little fast must not lose
  // samples over a long capture.
  std::size_t backlog_bytes(pa_stream* stream) const {
    const auto now = std::chrono::steady_clock::now();
    if (now - started_at_ > backlog_window) return 0;
    const std::size_t readable = pa_stream_readable_size(stream);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - started_at_);
    const auto allowed_frames =
        static_cast<std::size_t>(static_cast<double>(elapsed.count()) * rate_ / 1e6 +
                                 backlog_slack_fragments * static_cast<double>(fragment_frames_));
    const std::size_t room =
        allowed_frames > taken_frames_ ? (allowed_frames - taken_frames_) * frame_bytes_ : 0;
    if (readable <= room) return 0;
    const std::size_t cut = (readable - room) / frame_bytes_ * frame_bytes_;
    return readable - cut < fragment_frames_ * frame_bytes_ ? readable : cut;
  }

  // Blocks of at least one fragment: a server may send smaller pieces than the
  // fragment asked for (a monitor source passes on its sink's short renders),
  // and each would wake the consumer; they are joined in `joined_` until they
  // make a fragment. Everything readable at once goes out as one block too: a
  // source that renders in long blocks sends seconds of audio at once in
  // fragment-sized pieces, and a consumer that queues blocks would overflow if
  // each piece came on its own. A lone piece of a fragment or more is handed on
  // in place.
  static void on_read(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const std::size_t frame_bytes = self->frame_bytes_;
    const std::size_t fragment_bytes = self->fragment_frames_ * frame_bytes;
    std::size_t skip = self->backlog_bytes(stream);
    self->skipped_frames_ += skip / frame_bytes;
    while (pa_stream_readable_size(stream) > 0) {
      const std::size_t readable = pa_stream_readable_size(stream);
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      const std::size_t skipped = std::min(skip, bytes);
      skip -= skipped;
      // A hole (no data) carries nothing to hand on; it is dropped like data.
      if (data != nullptr && !self->ended_ && skipped < bytes) {
        const auto* piece = static_cast<const std::uint8_t*>(data) + skipped;
        const std::size_t length = (bytes - skipped) / frame_bytes * frame_bytes;
        self->taken_frames_ += length / frame_bytes;
        if (self->joined_.empty() && readable <= bytes && length >= fragment_bytes) {
          self->deliver(piece, length / frame_bytes);
        } else {
          self->joined_.insert(self->joined_.end(), piece, piece + length);
        }
      }
      pa_stream_drop(stream);
    }
    if (self->joined_.size() >= fragment_bytes && !self->ended_) {
      self->deliver(self->joined_.data(), self->joined_.size() / frame_bytes);
      self->joined_.clear();
    }
  }

  void deliver(const std::uint8_t* data, std::size_t frames) {
    if (frames == 0) return;
    // What was left out is told once, before the block that follows it.
    if (skipped_frames_ > 0) handler_->on_backlog_skipped(std::exchange(skipped_frames_, 0));
    handler_->on_block(RecordBlock{data, frames, channels_, format_});
  }

  std::shared_ptr<PulseLoop> loop_;
  std::shared_ptr<RecordHandler> handler_;
  std::uint32_t rate_;
  std::uint8_t channels_;
  SampleFormat format_;
  std::size_t frame_bytes_;      // one frame of every channel
  std::size_t fragment_frames_;  // the block size asked for, at least one frame
  pa_stream* stream_ = nullptr;  // guarded by the loop lock, as are the fields below
  bool ready_ = false;
  bool ended_ = false;
  std::size_t taken_frames_ = 0;      // read and not left out, since the start
  std::vector<std::uint8_t> joined_;  // pieces short of a fragment, not handed on yet
  std::size_t skipped_frames_ = 0;    // left out and not yet told
  std::chrono::steady_clock::time_point started_at_;
};

}  // namespace

Result<std::unique_ptr<RecordStream>> open_record(std::shared_ptr<PulseLoop> loop,
                                                  const RecordOptions& options,
                                                  std::shared_ptr<RecordHandler> handler) {
  if (!handler) return error("No record handler");
  auto stream = std::make_unique<PulseRecordStream>(loop, std::move(handler), options);
  {
    LoopLock lock(loop->loop());
    BV_ASSIGN_OR_RETURN(pa_context * context, loop->connected_context());
    BV_TRY(stream->connect(context, options));
  }
  return std::unique_ptr<RecordStream>(std::move(stream));
}

}  // namespace platform::audio::detail
