/*
 * Records the sound server's echo-cancelled microphone and feeds it, as timestamped 16 kHz mono
 * packets, to a shared queue. One blocking call picks the source, opens a float stream on it and
 * then only polls the stop flag and the queue. The audio itself moves through the stream's
 * handler, which gathers blocks of varying size, cuts them into fixed reads and converts each one.
 * Handler and caller share nothing but the queue. An error text is returned only for failures up
 * to opening the stream.
 */
#include "speaker/vpio_mic/vpio_mic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/text_case.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/microphone/conversion/conversion.h"

namespace speaker::vpio_mic {
namespace {

using core::text::ascii_lower;

bool names_echo_cancel(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower.find("echo-cancel") != std::string::npos ||
         lower.find("echo_cancel") != std::string::npos ||
         lower.find("echo cancel") != std::string::npos;
}

bool is_echo_cancelled(const platform::audio::SourceInfo& source) {
  // A monitor carries what its sink plays, not a microphone. The echo canceller's own sink can
  // have a monitor with a matching name, so this test has to come before the name test.
  if (source.monitor_of_sink) return false;
  return names_echo_cancel(source.name) || names_echo_cancel(source.description);
}

// Gathers the stream's blocks into reads of 1024 frames and hands channel 0 of
// each on as a 16 kHz packet.
class TapHandler final : public platform::audio::RecordHandler {
 public:
  TapHandler(std::shared_ptr<audio_clock::AudioPacketQueue> queue, std::size_t channels,
             std::uint32_t rate)
      : queue_(std::move(queue)), channels_(channels), rate_(rate) {
    // Room for two reads, 4,096 floats for stereo, so that a leftover plus a new block seldom has
    // to grow the buffer.
    pending_.reserve(read_frames * channels_ * 2);
  }

  void on_block(const platform::audio::RecordBlock& block) noexcept override {
    const std::span<const float> samples = block.floats();
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const std::size_t read = read_frames * channels_;
    // One block may complete several reads or none, and the remainder waits for the next block.
    // With stereo a read is 2,048 floats: a block of 3,000 gives one read and leaves 952, and
    // another 3,000 makes 3,952, so one more read goes out and 1,904 stay.
    while (pending_.size() >= read) {
      tap(std::span<const float>(pending_.data(), read));
      // Erasing comes after tap, because the span handed to tap points into pending_.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(read));
    }
  }
  void on_ended(std::string_view) noexcept override {}

 private:
  void tap(std::span<const float> read) {
    // Taken before the peak scan and the resampling, so their duration does not shift the packet's
    // time. It marks when the read was cut, not when its first sample was recorded.
    const std::int64_t now = audio_clock::now_ms();
    const std::uint64_t n = buffer_count_++;
    // Reports the first read and then each hundredth, about every 2.1 s at 48,000 Hz (100 * 1024 /
    // 48000).
    if (n % 100 == 0 && logging::enabled()) {
      std::string peaks;
      for (std::size_t c = 0; c < channels_; ++c) {
        float peak = 0;
        for (std::size_t i = c; i < read.size(); i += channels_)
          peak = std::max(peak, std::abs(read[i]));
        if (!peaks.empty()) peaks += ' ';
        peaks += fmt::format("ch{}={:.4f}", c, peak);
      }
      logging::write("\xF0\x9F\x8E\xA4 [VPIO CH] stride={} frames={} peaks: {}", channels_,
                     read_frames, peaks);
    }
    std::vector<float> mono = channel_zero(read, channels_);
    if (rate_ != microphone::conversion::target_rate) {
      mono = microphone::conversion::resample_to_16k(mono, rate_);
    }
    (void)queue_->try_push({std::move(mono), now});
  }

  std::shared_ptr<audio_clock::AudioPacketQueue> queue_;
  std::size_t channels_;
  std::uint32_t rate_;
  std::vector<float> pending_;
  std::uint64_t buffer_count_ = 0;
};

}  // namespace

// A match that is also the default source returns at once, wherever it stands in the list.
// Otherwise the first match in list order is the answer.
std::optional<platform::audio::SourceInfo> find_echo_cancelled_source(
    const std::vector<platform::audio::SourceInfo>& sources, std::string_view default_source) {
  std::optional<platform::audio::SourceInfo> found;
  for (const platform::audio::SourceInfo& source : sources) {
    if (!is_echo_cancelled(source)) continue;
    if (source.name == default_source) return source;
    if (!found) found = source;
  }
  return found;
}

std::vector<float> channel_zero(std::span<const float> interleaved, std::size_t stride) {
  // A stride of 0 would keep the loop below at index 0 forever, so it counts as 1.
  const std::size_t step = std::max<std::size_t>(stride, 1);
  std::vector<float> mono;
  // The extra place covers a last frame that is cut short: 5 samples at stride 2 give indexes 0, 2
  // and 4, while 5 / 2 is only 2.
  mono.reserve(interleaved.size() / step + 1);
  for (std::size_t i = 0; i < interleaved.size(); i += step) mono.push_back(interleaved[i]);
  return mono;
}

std::optional<std::string> run_vpio_mic_capture(const microphone::types::PathArgs& args,
                                                std::chrono::milliseconds tick) {
  std::shared_ptr<platform::audio::AudioServer> server =
      args.server ? args.server : platform::audio::server();
  Result<std::vector<platform::audio::SourceInfo>> sources = server->list_sources();
  if (!sources) return "set_vp_enabled failed: " + sources.error();
  // A failure here is not fatal; it only costs the preference for the default source.
  Result<platform::audio::ServerInfo> info = server->server_info();
  const std::string default_source = info ? info->default_source : std::string();
  std::optional<platform::audio::SourceInfo> source =
      find_echo_cancelled_source(*sources, default_source);
  if (!source) {
    return std::string(
        "set_vp_enabled failed: the sound server offers no echo-cancelled source "
        "(module-echo-cancel)");
  }
  // At least 1, since the handler's read size is a multiple of it and a read of 0 floats would
  // never let its loop end.
  const std::size_t channels = std::max<std::uint8_t>(source->channels, 1);
  // This check also keeps a rate of 0 away from the division for fragment_ms.
  if (source->rate < 8000 || source->rate > 96000) {
    return fmt::format("set_vp_enabled failed: sample rate {} Hz is outside 8000-96000 Hz",
                       source->rate);
  }
  if (logging::enabled()) {
    logging::write("\xF0\x9F\x8E\xA4 [VPIO] voice processing enabled \xE2\x80\x94 hw_rate={} ch={}",
                   source->rate, channels);
  }
  platform::audio::RecordOptions options;
  options.source = source->name;
  options.rate = source->rate;
  options.channels = static_cast<std::uint8_t>(channels);
  options.format = platform::audio::SampleFormat::float32;
  // One read's duration rounded up to whole milliseconds: at 48,000 Hz, 1,024 frames last 21.33
  // ms, which gives 22.
  options.fragment_ms =
      static_cast<std::uint32_t>((read_frames * 1000 + source->rate - 1) / source->rate);
  options.stream_name = "Brisvale microphone (voice processing)";
  auto handler = std::make_shared<TapHandler>(args.queue, channels, source->rate);
  Result<std::unique_ptr<platform::audio::RecordStream>> stream = server->record(options, handler);
  if (!stream) return "engine.start failed: " + stream.error();
  // Signalled only once record has succeeded; the earlier returns leave it unsignalled and answer
  // with a text instead.
  args.opened.opened();
  if (logging::enabled()) {
    logging::write(
        "\xF0\x9F\x8E\xA4 [VPIO] engine started \xE2\x80\x94 AEC-processed mic streaming");
  }
  while (!args.stop->load() && args.queue->is_open()) std::this_thread::sleep_for(tick);
  // The arrow reaches the unique_ptr inside the Result, so this destroys the stream before the
  // stop is logged and the function returns.
  stream->reset();
  if (logging::enabled()) logging::write("\xF0\x9F\x8E\xA4 [VPIO] engine stopped");
  return std::nullopt;
}

}  // namespace speaker::vpio_mic
