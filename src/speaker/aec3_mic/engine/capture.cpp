/*
 * Runs one microphone capture session from set-up to outcome. Set-up goes step by step through the
 * device, its format, the canceller and the record stream, and a failing step returns Unavailable
 * with its reason. From then on two sides run side by side: the record callbacks fill a lock-free
 * ring, and the calling thread takes chunks from it and hands them to the engine. They share the
 * ring, an overrun counter and a device-lost flag through shared pointers. Between chunks the loop
 * also watches for a stop, a changed default input, a lost device and silence, and the first of
 * these it meets decides the outcome.
 */
#include "speaker/aec3_mic/engine/capture.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "core/debug_text.h"
#include "core/unique_fd.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_diag/redact.h"
#include "speaker/microphone/pulse_input_host.h"
#include "speaker/microphone/types.h"
#include "speaker/system_input/default_devices.h"

namespace speaker::aec3_mic::engine {
namespace {

using microphone::types::Aec3Outcome;
using microphone::types::Aec3OutcomeKind;

// Drops the fraction and turns a negative span into 0, so the unsigned result cannot wrap: 1.9 ms
// gives 1, -5 ms gives 0.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Lowers ASCII letters only, then looks for fragments, so "No such entity" and "Stream KILLED"
// both count as loss. A reason with none of the three fragments is treated as an ordinary stream
// end, which the capture loop then judges by the frames processed.
bool is_device_loss(std::string_view reason) {
  std::string lower(reason);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("killed") != std::string::npos || lower.find("no such") != std::string::npos ||
         lower.find("entity") != std::string::npos;
}

// The bounded hand-off from the input callback to the engine loop: a
// single-producer single-consumer ring that the callback fills without locks
// or waits (a full ring drops the buffer). The engine waits on an eventfd, which
// the callback writes only while the engine is parked there, so a steady stream
// costs one wake-up per buffer at most and a busy engine none.
class ChunkChannel {
 public:
  // Non-blocking matters for drain(): a read of an eventfd whose count is zero would otherwise
  // hold up the engine thread.
  ChunkChannel() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  // For the producer thread only. False means the ring was full and the chunk is gone; the caller
  // does the counting.
  bool try_send(MicChunk chunk) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % slots_.size();
    // One slot stays empty so that full and empty look different. With 65 slots, head 0 and tail
    // 64, next is 65 % 65 = 0, which equals head, so the 65th unread chunk is refused.
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = std::move(chunk);
    // The release store comes after the slot is filled and pairs with the acquire load in take();
    // the engine therefore cannot see the new tail before the chunk's contents.
    tail_.store(next, std::memory_order_release);
    wake_if_parked();
    return true;
  }
  // Sets the flag before waking, so a woken engine finds it. The wake is written whether or not
  // the engine is parked, as this happens at the end of a stream and not per buffer.
  void disconnect() {
    disconnected_.store(true);
    wake();
  }
  enum class Got { chunk, timeout, disconnected };
  // For the engine thread only. A chunk already in the ring is returned ahead of the disconnect
  // flag. A timeout can come back early, for instance when a signal interrupts poll(), so callers
  // must measure silence with a clock and not by counting timeouts.
  Got wait(std::chrono::milliseconds timeout, MicChunk& out) {
    if (take(out)) return Got::chunk;
    if (disconnected_.load()) return Got::disconnected;
    // Clears a count left by an earlier wake, which would make the poll below return at once.
    drain();
    parked_.store(true);
    // Pairs with the fence in wake_if_parked(): either the producer sees this
    // wait parked, or this sees what it sent.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Looks again after parking: a chunk sent just before parked_ was set wrote no wake-up, and
    // without this check it would lie in the ring until the poll timed out.
    if (!ready() && !disconnected_.load()) {
      pollfd watched{wake_fd_.get(), POLLIN, 0};
      (void)::poll(&watched, 1, static_cast<int>(timeout.count()));
    }
    // From here the producer skips the eventfd write; the take() below picks up what has arrived
    // meanwhile.
    parked_.store(false);
    drain();
    if (take(out)) return Got::chunk;
    if (disconnected_.load()) return Got::disconnected;
    return Got::timeout;
  }

 private:
  bool ready() const {
    return head_.load(std::memory_order_relaxed) != tail_.load(std::memory_order_acquire);
  }
  bool take(MicChunk& out) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = std::move(slots_[head]);
    // Empties the slot while the engine still owns it. Once head_ moves on, the producer may write
    // there, so this must stay above the store.
    slots_[head] = MicChunk{};
    head_.store((head + 1) % slots_.size(), std::memory_order_release);
    return true;
  }
  void wake_if_parked() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The exchange lets one send claim the wake-up, so several sends during a single park write to
    // the eventfd once.
    if (parked_.exchange(false)) wake();
  }
  void wake() {
    const std::uint64_t one = 1;
    // The result can be ignored: a non-blocking eventfd refuses a write when its count would
    // overflow, and then it is already readable and wakes the poll anyway.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_.get(), &one, sizeof one);
  }
  void drain() {
    std::uint64_t count = 0;
    // One read takes the whole count back to zero, however many wakes were written.
    [[maybe_unused]] const ssize_t got = ::read(wake_fd_.get(), &count, sizeof count);
  }

  // The extra slot is the one that stays empty, so the usable capacity is exactly
  // chunk_channel_capacity.
  std::array<MicChunk, chunk_channel_capacity + 1> slots_;
  // Written by the engine alone, as tail_ is by the producer; each side can therefore load its own
  // index relaxed and needs acquire only for the other's.
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
  std::atomic<bool> parked_{false};
  std::atomic<bool> disconnected_{false};
  core::UniqueFd wake_fd_;
};

// The producer side. It shares ownership of the channel, counter and flag, so they stay valid for
// as long as something holds the handler.
class InputHandler final : public platform::audio::RecordHandler {
 public:
  InputHandler(std::shared_ptr<ChunkChannel> channel,
               std::shared_ptr<std::atomic<std::uint64_t>> overruns,
               std::shared_ptr<std::atomic<bool>> device_lost, std::size_t channels,
               std::function<std::int64_t()> now_ms)
      : channel_(std::move(channel)),
        overruns_(std::move(overruns)),
        device_lost_(std::move(device_lost)),
        channels_(channels),
        now_ms_(std::move(now_ms)) {}

  // Brings either sample format to float in floats_, which is kept between calls to reuse its
  // memory, then downmixes into a fresh chunk that can be moved into the ring.
  void on_block(const platform::audio::RecordBlock& block) noexcept override {
    floats_.clear();
    if (block.format == platform::audio::SampleFormat::int16) {
      for (const std::int16_t s : block.int16s())
        floats_.push_back(microphone::conversion::i16_to_f32(s));
    } else {
      const std::span<const float> f = block.floats();
      floats_.assign(f.begin(), f.end());
    }
    MicChunk chunk;
    microphone::conversion::downmix_into(floats_, channels_, buffers_++, chunk.samples);
    forward(std::move(chunk));
  }

  // build_mic_stream::forward: stamps the buffer and sends it without waiting.
  void forward(MicChunk chunk) {
    // A clock reading below zero becomes 0 before the cast; -1 would otherwise turn into a huge
    // unsigned timestamp.
    chunk.timestamp_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms_(), 0));
    if (!channel_->try_send(std::move(chunk))) overruns_->fetch_add(1);
  }

  void on_backlog_skipped(std::size_t frames) noexcept override {
    logging::write_audio("[mic-capture] stream_backlog_skipped path=aec3_software frames={}",
                         frames);
  }

  // The flag must be set before disconnect(). The engine reads it as soon as it sees the
  // disconnect, and a device lost before the first processed frame would otherwise be reported as
  // Unavailable.
  void on_ended(std::string_view reason) noexcept override {
    const bool lost = is_device_loss(reason);
    logging::write_audio(
        "[mic-capture] stream_error path=aec3_software device_lost={} error={} debug={}", lost,
        reason, core::debug_text::quoted(reason));
    if (lost) device_lost_->store(true);
    channel_->disconnect();
  }

 private:
  std::shared_ptr<ChunkChannel> channel_;
  std::shared_ptr<std::atomic<std::uint64_t>> overruns_;
  std::shared_ptr<std::atomic<bool>> device_lost_;
  std::size_t channels_;
  std::function<std::int64_t()> now_ms_;
  std::vector<float> floats_;
  std::uint64_t buffers_ = 0;
};

// Ties the reference flag to a scope, so every return path lowers it. Clearing happens while the
// flag is down, before raising and after lowering it, which keeps one session's reference out of
// the next.
struct ActiveReference {
  ActiveReference() {
    clear_reference();
    AEC3_ACTIVE.store(true);
  }
  ~ActiveReference() {
    AEC3_ACTIVE.store(false);
    clear_reference();
  }
};

}  // namespace

// Blocks the calling thread until the session ends. args.stop, args.queue, args.echo_cancelled,
// args.capture_path and env.env must be set, as they are used unchecked; args.server,
// args.identity and the functions in env may be empty.
Aec3Outcome run_aec3_mic_capture(const microphone::types::PathArgs& args, const Aec3Env& env) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  const std::function<std::int64_t()> now_ms =
      env.now_ms ? env.now_ms : std::function<std::int64_t()>([] { return audio_clock::now_ms(); });
  std::shared_ptr<platform::audio::AudioServer> server =
      args.server ? args.server : platform::audio::server();
  if (logging::enabled())
    logging::write("[microphone-aec3] initialization_started host=PulseAudio");

  microphone::types::PulseInputHost host(*server);
  std::optional<microphone::types::InputDevice> device = microphone::types::open_input_device(host);
  if (!device) {
    if (logging::enabled()) logging::write("[microphone-aec3] default_input_missing");
    return {Aec3OutcomeKind::Unavailable, "no default input device"};
  }
  // The redacted name is for the log lines only; the device is looked up and opened by its id.
  const std::string name = device->name ? audio_diag::redact_device_name(*device->name)
                                        : std::string("unavailable (no name)");
  Result<platform::audio::SourceInfo> info = server->source_by_name(device->id);
  // Turns an unusable rate into an error, so it shares the return below with a failed lookup. 8000
  // and 96000 Hz pass; 192000 Hz is refused.
  if (info && (info->rate < 8000 || info->rate > 96000)) {
    info = error(fmt::format("sample rate {} Hz is outside 8000-96000 Hz", info->rate));
  }
  if (!info) {
    if (logging::enabled()) {
      logging::write("[microphone-aec3] default_input_config_failed name={} error={} debug={}",
                     name, info.error(), core::debug_text::quoted(info.error()));
    }
    return {Aec3OutcomeKind::Unavailable, "default_input_config failed: " + info.error()};
  }
  const std::uint32_t rate = info->rate;
  // A source that reports 0 channels is handled as mono, so the downmix and the record options
  // never get a zero.
  const std::size_t channels = std::max<std::uint8_t>(info->channels, 1);
  if (logging::enabled()) {
    logging::write("[microphone-aec3] input_configured name={} rate={} channels={} format=F32",
                   name, rate, channels);
  }
  // Made before the stream is opened, so a failed build returns without touching the microphone.
  Result<std::unique_ptr<EchoCanceller>> canceller =
      env.make_canceller ? env.make_canceller() : make_speex_canceller();
  if (!canceller)
    return {Aec3OutcomeKind::Unavailable, "AEC3 pipeline build failed: " + canceller.error()};

  auto channel = std::make_shared<ChunkChannel>();
  auto overruns = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto device_lost = std::make_shared<std::atomic<bool>>(false);
  auto handler = std::make_shared<InputHandler>(channel, overruns, device_lost, channels, now_ms);

  const Clock::time_point build_start = Clock::now();
  // Declared before the stream, so the flag is already up when the first block arrives and, on
  // return, is lowered after the stream is gone.
  ActiveReference active;
  platform::audio::RecordOptions options;
  options.source = device->id;
  options.rate = rate;
  options.channels = static_cast<std::uint8_t>(channels);
  options.format = platform::audio::SampleFormat::float32;
  // 20 ms blocks: two of the engine's 10 ms frames per wake-up, half the
  // wake-ups of 10 ms blocks on both the server's thread and this one.
  options.fragment_ms = 20;
  options.stream_name = "Brisvale microphone (echo-cancelled)";
  Result<std::unique_ptr<platform::audio::RecordStream>> stream = server->record(options, handler);
  if (!stream)
    return {Aec3OutcomeKind::Unavailable, "build_input_stream failed: " + stream.error()};
  if (logging::enabled()) {
    logging::write("[microphone-aec3] stream_built elapsed_ms={}",
                   whole_ms(Clock::now() - build_start));
  }
  args.opened.opened();
  if (logging::enabled()) {
    logging::write(
        "\xF0\x9F\x8E\xA4 [AEC3] software echo canceller engaged \xE2\x80\x94 mic {}Hz {}ch "
        "\xE2\x86\x92 "
        "16k, reference from system tap initialization_ms={}",
        rate, channels, whole_ms(Clock::now() - t0));
  }
  args.echo_cancelled->store(true);
  args.capture_path->store(4);

  EngineEnv engine_env;
  engine_env.now_ms = now_ms;
  engine_env.dumping = env.env->get("BRISVALE_AEC3_DUMP_DIR").has_value();
  // Looks the variable up at each call. The lambda holds the bare env pointer, so that environment
  // must outlive the engine.
  engine_env.dump_dir = [e = env.env]() -> std::optional<std::filesystem::path> {
    std::optional<std::string> dir = e->get("BRISVALE_AEC3_DUMP_DIR");
    if (!dir || dir->empty()) return std::nullopt;  // never the working directory
    return std::filesystem::path(*dir);
  };
  Aec3Engine engine(rate, std::move(*canceller), args.queue, engine_env);
  bool raw_array = system_input::default_input_is_raw_builtin_array(*server);
  if (raw_array) {
    engine.guard().set_armed(true);
    logging::write_audio("[mic-level-guard] armed reason=builtin_mic_raw_array frames_processed=0");
  }

  Aec3Outcome outcome{Aec3OutcomeKind::Stopped, {}};
  Clock::time_point last_identity_check = Clock::now();
  Clock::time_point last_array_check = Clock::now();
  // Starting from now gives a new stream the full stall limit to deliver its first chunk.
  Clock::time_point last_chunk = Clock::now();
  for (;;) {
    if (args.stop->load() || !args.queue->is_open()) break;
    const Clock::time_point now = Clock::now();
    // Runs ahead of the wait, so a steady flow of chunks cannot put the check off.
    if (now - last_identity_check >= env.device_check) {
      last_identity_check = now;
      if (args.identity &&
          system_input::default_input_device_changed_from(*server, *args.identity)) {
        outcome = {Aec3OutcomeKind::DefaultInputChanged, {}};
        break;
      }
    }
    if (now - last_array_check >= env.device_check) {
      last_array_check = now;
      const bool array_now = system_input::default_input_is_raw_builtin_array(*server);
      if (array_now != raw_array) {
        mic_level_guard::MicLevelGuard& guard = engine.guard();
        // Logged before set_armed() changes the guard. The 1e-6 floor keeps the logarithm finite,
        // at -120 dBFS; a peak of 0.5 logs as -6.0.
        if (guard.engaged() && guard.has_speech_peak()) {
          logging::write_audio(
              "[mic-level-guard] released speech_peak_dbfs={:.1f} frames_processed={}",
              20.0 * std::log10(std::max(guard.speech_peak(), 1e-6f)), engine.frames_processed());
        }
        guard.set_armed(array_now);
        if (array_now) {
          logging::write_audio(
              "[mic-level-guard] armed reason=builtin_mic_raw_array frames_processed={}",
              engine.frames_processed());
        } else if (engine.frames_processed() > 0) {
          logging::write_audio(
              "[mic-level-guard] disarmed reason=builtin_mic_normal frames_processed={}",
              engine.frames_processed());
        }
        raw_array = array_now;
      }
    }
    // Tested before the next chunk is taken, so a lost device ends the session even with chunks
    // still queued.
    if (device_lost->load()) {
      logging::write_audio(
          "[mic-capture] device_lost path=aec3_software action=restart_capture frames_processed={} "
          "silent_ms={}",
          engine.frames_processed(), whole_ms(now - last_chunk));
      outcome = {Aec3OutcomeKind::DeviceLost, {}};
      break;
    }
    // The exchange resets the counter even when logging is off, so each report covers only the
    // drops since the previous pass.
    if (const std::uint64_t dropped = overruns->exchange(0); dropped > 0 && logging::enabled()) {
      logging::write("[Mic Health] aec_engine_input_overrun dropped_chunks={} action=resync",
                     dropped);
    }
    MicChunk chunk;
    // The 100 ms limit bounds how long a stop request or a closed queue can go unnoticed while the
    // microphone is silent.
    const ChunkChannel::Got got = channel->wait(std::chrono::milliseconds(100), chunk);
    if (got == ChunkChannel::Got::disconnected) {
      // A stream that has already produced frames is worth restarting whatever the reason for its
      // end. With 0 frames and no loss flag the path never worked, so it is reported as
      // Unavailable.
      const bool recover = device_lost->load() || engine.frames_processed() > 0;
      logging::write_audio(
          "[mic-capture] stream_disconnected path=aec3_software device_lost_flag={} "
          "frames_processed={} action={}",
          device_lost->load(), engine.frames_processed(),
          recover ? "recover_same_path" : "report_unavailable");
      outcome = recover ? Aec3Outcome{Aec3OutcomeKind::DeviceLost, {}}
                        : Aec3Outcome{Aec3OutcomeKind::Unavailable,
                                      "mic stream callback channel disconnected"};
      break;
    }
    if (got == ChunkChannel::Got::timeout) {
      const auto silent = Clock::now() - last_chunk;
      // Silence adds up over successive timeouts: with the default 3000 ms limit, about thirty
      // empty waits of 100 ms end the session as Stalled.
      if (silent >= env.stall_limit) {
        logging::write_audio(
            "[mic-capture] aec3_mic_stalled action=restart_capture silent_ms={} "
            "frames_processed={}",
            whole_ms(silent), engine.frames_processed());
        outcome = {Aec3OutcomeKind::Stalled, {}};
        break;
      }
      engine.snapshot_if_due();
      continue;
    }
    last_chunk = Clock::now();
    engine.process_chunk(chunk);
  }
  // Closes the stream explicitly while the engine and the reference flag are still alive; both go
  // only when the function returns.
  stream->reset();
  if (logging::enabled()) logging::write("\xF0\x9F\x8E\xA4 [AEC3] engine stopped");
  return outcome;
}

}  // namespace speaker::aec3_mic::engine
