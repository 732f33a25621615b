#include "platform/audio/detail/pulse_record.h"

#include <limits>

namespace platform::audio::detail {

namespace {

class PulseRecordStream final : public RecordStream {
 public:
  PulseRecordStream(std::shared_ptr<PulseLoop> loop, std::shared_ptr<RecordHandler> handler,
                    const RecordOptions& options)
      : loop_(std::move(loop)),
        handler_(std::move(handler)),
        rate_(options.rate),
        channels_(options.channels),
        format_(options.format) {}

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

  static void on_read(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const std::size_t frame_bytes =
        static_cast<std::size_t>(self->channels_) *
        (self->format_ == SampleFormat::float32 ? sizeof(float) : sizeof(std::int16_t));
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      // A hole (no data) carries nothing to hand on; it is dropped like data.
      if (data != nullptr && !self->ended_) {
        RecordBlock block{data, bytes / frame_bytes, self->channels_, self->format_};
        if (block.frames > 0) self->handler_->on_block(block);
      }
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseLoop> loop_;
  std::shared_ptr<RecordHandler> handler_;
  std::uint32_t rate_;
  std::uint8_t channels_;
  SampleFormat format_;
  pa_stream* stream_ = nullptr;  // guarded by the loop lock, as are the flags
  bool ready_ = false;
  bool ended_ = false;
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
