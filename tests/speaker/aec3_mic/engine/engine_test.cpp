/*
 * Drives the echo-cancelling engine on one thread with scripted microphone and reference chunks
 * and a clock stuck at zero, then checks its counters, buffers and output. Loudspeaker audio waits
 * in the fixture's `refs` until `process_chunk` collects it through `take_reference`; the engine
 * cuts 160-sample frames at 16 kHz and pushes packets to a shared queue. Stub cancellers make
 * frame counts exact, while the last two tests run the one from `make_speex_canceller`. Expected
 * counts allow for one sample kept by the resampler and six frames held by the engine.
 */
#include "speaker/aec3_mic/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "support/files.h"

namespace {

namespace eng = speaker::aec3_mic::engine;
namespace ac = speaker::audio_clock;
using speaker::aec3_mic::RefChunk;

// Hands the capture frame back unchanged and remembers the render frames.
class PassThrough final : public eng::EchoCanceller {
 public:
  Status push_render(std::span<const float> frame) override {
    renders.emplace_back(frame.begin(), frame.end());
    return {};
  }
  Result<bool> process_capture(std::span<const float> frame, std::span<float> out) override {
    std::copy(frame.begin(), frame.end(), out.begin());
    return true;
  }
  std::vector<std::string> pull_metrics() override { return {}; }
  std::vector<std::vector<float>> renders;
};

// The reference callback captures `this`, so a fixture must stay where it was built: after a move
// the callback would still read `refs` of the old object.
struct EngineFixture {
  std::shared_ptr<ac::AudioPacketQueue> queue = std::make_shared<ac::AudioPacketQueue>(4096);
  std::deque<RefChunk> refs;
  // Borrowed pointer to the default canceller, which the engine owns. It stays null when a custom
  // one is passed in.
  PassThrough* canceller = nullptr;
  std::unique_ptr<eng::Aec3Engine> engine;

  explicit EngineFixture(std::uint32_t mic_rate = 16000,
                         std::unique_ptr<eng::EchoCanceller> custom = nullptr) {
    if (!custom) {
      auto pass = std::make_unique<PassThrough>();
      canceller = pass.get();
      custom = std::move(pass);
    }
    eng::EngineEnv env;
    env.take_reference = [this] {
      std::deque<RefChunk> out = std::move(refs);
      // A moved-from deque has unspecified contents; without the clear, old chunks could be handed
      // over twice.
      refs.clear();
      return out;
    };
    env.now_ms = [] { return std::int64_t{0}; };
    engine = std::make_unique<eng::Aec3Engine>(mic_rate, std::move(custom), queue, env);
  }
  void mic(std::size_t n, std::uint64_t ts, float value = 0.1f) {
    engine->process_chunk({std::vector<float>(n, value), ts});
  }
};

// Both the folder and its parent are absent, so the engine must create two levels, each open to
// the owner alone. Checking the parent catches a restriction applied to the innermost folder only.
TEST(aec3_engine, dumps_are_private_files_in_a_private_folder) {
  test_support::TempDir dir("bv-aec3-dump");
  const std::filesystem::path folder = dir.path() / "dumps" / "aec3";  // missing
  auto queue = std::make_shared<ac::AudioPacketQueue>(4096);
  eng::EngineEnv env;
  env.take_reference = [] { return std::deque<RefChunk>(); };
  env.now_ms = [] { return std::int64_t{0}; };
  env.dumping = true;
  env.dump_dir = [folder] { return std::optional<std::filesystem::path>(folder); };
  eng::Aec3Engine engine(16000, std::make_unique<PassThrough>(), queue, env);
  // 13 s at 16 kHz: past the 12 s the dump waits for, the held frames too.
  for (std::uint64_t second = 0; second < 13; ++second) {
    engine.process_chunk({std::vector<float>(16000, 0.1f), second * 1000});
  }
  namespace fs = std::filesystem;
  for (const fs::path& made : {folder.parent_path(), folder}) {
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
  for (const char* name : {"aec3_fed_ref.wav", "aec3_fed_mic.wav"}) {
    ASSERT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(fs::status(folder / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

// The priming sample plus 6 x 160 make 961; less the one kept back, that is exactly six frames,
// and none is processed yet. The seventh releases the first, so six stay held.
TEST(aec3_engine, the_first_frame_is_processed_after_seven_are_cut) {
  EngineFixture f;
  f.mic(1, 0);  // the resampler holds one sample back
  for (int i = 0; i < 6; ++i) {
    f.mic(160, 10 * static_cast<std::uint64_t>(i));
    EXPECT_EQ(f.engine->frames_processed(), 0u) << i;
  }
  f.mic(160, 60);
  EXPECT_EQ(f.engine->frames_processed(), 1u);
  EXPECT_EQ(f.engine->mic_hold_size(), 6u);
}

TEST(aec3_engine, a_chunk_time_100_ms_off_keeps_the_running_time_and_101_re_anchors_it) {
  struct Case {
    std::uint64_t second_chunk_ms;
    std::uint64_t expected;
  };
  // After the first chunk 79 samples wait (about 4 ms), so a chunk stamped T
  // puts its oldest waiting sample at T - 4.
  for (const Case c : {Case{1104, 1000}, Case{1105, 1101}, Case{904, 1000}, Case{903, 899}}) {
    EngineFixture f;
    f.mic(80, 1000);
    // Together the chunks leave 159 samples waiting, less than a frame, so the time read below is
    // still that of the oldest sample. 1104 - 4 = 1100 is 100 ms from 1000 and is tolerated; 1105
    // - 4 = 1101 is 101 ms away and replaces it.
    f.mic(80, c.second_chunk_ms);
    EXPECT_EQ(f.engine->next_frame_ms(), c.expected) << c.second_chunk_ms;
  }
}

// A FIFO of exactly 8000 is left alone. One sample more cuts it to 3200, which is 200 ms at 16
// kHz, and not just back to 8000.
TEST(aec3_engine, the_reference_fifo_is_trimmed_above_8000_samples) {
  for (const auto& [fed, kept] : {std::pair<std::size_t, std::size_t>{8001, 8000},
                                  std::pair<std::size_t, std::size_t>{8002, 3200}}) {
    EngineFixture f;
    f.refs.push_back({std::vector<float>(fed, 0.1f), 16000});
    // An empty microphone chunk makes the engine collect the reference without cutting a frame,
    // and it does not count as the first microphone samples, which would drop that reference.
    f.mic(0, 0);
    // The resampler keeps one sample back: `fed` samples put fed - 1 in the FIFO.
    EXPECT_EQ(f.engine->ref_fifo_size(), kept) << fed;
  }
}

TEST(aec3_engine, reference_rate_changes_reset_the_reference_resampler) {
  EngineFixture f;
  // Both blocks in this test last 10 ms, so 480 samples at 48 kHz come out as 160 at 16 kHz.
  f.refs.push_back({std::vector<float>(480, 0.1f), 48000});
  f.mic(0, 0);
  EXPECT_EQ(f.engine->reference_rate_changes(), 1u) << "48 kHz differs from the initial 16 kHz";
  EXPECT_EQ(f.engine->ref_fifo_size(), 160u);
  f.refs.push_back({std::vector<float>(441, 0.1f), 44100});
  f.mic(0, 10);
  EXPECT_EQ(f.engine->reference_rate_changes(), 2u);
  EXPECT_EQ(f.engine->reference_rate(), 44100u);
}

TEST(aec3_engine, reference_queued_before_the_first_microphone_samples_is_dropped) {
  EngineFixture f;
  f.refs.push_back({std::vector<float>(1600, 0.5f), 16000});
  f.mic(160, 0);
  EXPECT_EQ(f.engine->ref_fifo_size(), 0u);
  // 161 samples less the one kept back give 160. If the sample kept from the dropped chunk had
  // survived, there would be 161.
  f.refs.push_back({std::vector<float>(161, 0.25f), 16000});
  f.mic(160, 10);
  EXPECT_EQ(f.engine->ref_fifo_size(), 160u) << "later reference is kept";
}

// One second of sound gives about 100 frames, less the six held, hence the bound of 90. The
// microphone is not silent, so the canceller still runs and gets zeros as its render frame.
TEST(aec3_engine, without_system_audio_every_render_frame_is_dry_and_the_mic_still_flows) {
  EngineFixture f(48000);
  for (int i = 0; i < 100; ++i) f.mic(480, 1000 + 10 * static_cast<std::uint64_t>(i));
  EXPECT_GT(f.engine->frames_processed(), 90u);
  EXPECT_EQ(f.engine->dry_reference_frames(), f.engine->reference_frames());
  EXPECT_EQ(f.canceller->renders[0], std::vector<float>(160, 0.0f));
  std::optional<ac::AudioPacket> first = f.queue->wait_pop();
  ASSERT_TRUE(first.has_value());
  // A packet joins three 160-sample frames, 30 ms at 16 kHz, so the second one starts at 1000 +
  // 30.
  EXPECT_EQ(first->samples.size(), 480u);
  EXPECT_EQ(first->captured_at_ms, 1000);
  EXPECT_EQ(f.queue->wait_pop()->captured_at_ms, 1030);
}

// Counts the frames it was given.
class Counting final : public eng::EchoCanceller {
 public:
  Status push_render(std::span<const float>) override {
    ++renders;
    return {};
  }
  Result<bool> process_capture(std::span<const float> frame, std::span<float> out) override {
    ++captures;
    std::copy(frame.begin(), frame.end(), out.begin());
    return true;
  }
  std::vector<std::string> pull_metrics() override { return {}; }
  int renders = 0;
  int captures = 0;
};

TEST(aec3_engine, a_silent_microphone_passes_silent_and_spares_the_canceller_when_it_can) {
  auto counting = std::make_unique<Counting>();
  Counting* canceller = counting.get();
  EngineFixture f(16000, std::move(counting));
  std::uint64_t ms = 0;
  // `ms` runs on across calls, which keeps chunk times 10 ms apart through all phases, so no
  // re-anchoring disturbs the counts.
  auto mic = [&](int frames, float value) {
    for (int i = 0; i < frames; ++i, ms += 10) f.mic(160, ms, value);
  };
  f.mic(1, 0, 0.0f);
  // Silent microphone, silent reference: the canceller sees nothing.
  mic(30, 0.0f);
  EXPECT_EQ(f.engine->frames_processed(), 24u);
  EXPECT_EQ(canceller->captures, 0);
  std::optional<ac::AudioPacket> packet = f.queue->wait_pop();
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->samples, std::vector<float>(480, 0.0f));
  // The reference plays over the microphone's silence: the canceller keeps its
  // history until the microphone has been silent for a second, then is spared.
  const auto silent_before = static_cast<int>(f.engine->frames_processed());
  const int before = canceller->captures;
  for (int i = 0; i < 250; ++i) {
    f.refs.push_back({std::vector<float>(160, 0.3f), 16000});
    mic(1, 0.0f);
  }
  // The 24 silent frames processed earlier count towards the limit although the canceller never
  // saw them. With a limit of one second, 100 frames of 10 ms, 76 of these 250 frames reach the
  // canceller.
  EXPECT_EQ(canceller->captures - before,
            static_cast<int>(eng::silent_mic_skip_after) - silent_before);
  // Sound again: every frame with sound goes through the canceller once more
  // (the six silent frames still held come out first).
  const int resumed = canceller->captures;
  mic(20, 0.1f);
  // 20 frames come out: the six silent ones skip the canceller, as `refs` is empty again, and 14
  // go through it.
  EXPECT_EQ(canceller->captures - resumed, 20 - static_cast<int>(eng::hold_frames - 1));
  EXPECT_EQ(canceller->captures, canceller->renders);
}

TEST(aec3_engine, float_wav_header) {
  const std::string wav = eng::float_wav(std::vector<float>{0.5f, -0.5f}, 16000);
  // A 44-byte header and two 4-byte samples. The fields at offsets 20 (format tag) and 34 (bits
  // per sample) are little-endian, so their first byte holds the whole small value.
  ASSERT_EQ(wav.size(), 52u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(static_cast<unsigned char>(wav[20]), 3u) << "IEEE float";
  EXPECT_EQ(static_cast<unsigned char>(wav[34]), 32u);
}

// Speech-like far end and near end: noise shaped into 4 Hz syllables.
std::vector<float> syllables(std::size_t n, unsigned seed, float level) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> out(n);
  float lp = 0;
  for (std::size_t i = 0; i < n; ++i) {
    lp = 0.7f * lp + 0.3f * noise(rng);
    const double t = static_cast<double>(i) / 16000.0;
    const auto envelope = static_cast<float>(0.55 + 0.45 * std::sin(2.0 * 3.14159265 * 4.0 * t));
    out[i] = level * envelope * lp;
  }
  return out;
}

// Sum of squares, not divided by the length, so two results can be compared only for spans of
// equal length.
double energy(std::span<const float> x) {
  double e = 0;
  for (const float s : x) e += static_cast<double>(s) * s;
  return e;
}

TEST(aec3_engine, the_canceller_removes_a_delayed_echo_and_keeps_the_near_end) {
  constexpr std::size_t rate = 16000;
  constexpr std::size_t total = 12 * rate;
  constexpr std::size_t delay = rate / 10;  // 100 ms from loudspeaker to microphone
  std::vector<float> far = syllables(total, 1, 0.3f);
  const std::vector<float> near_talk = syllables(total, 2, 0.2f);
  // Far end plays 0-6 s and 8-12 s; the near end talks 6-8 s alone.
  for (std::size_t i = 6 * rate; i < 8 * rate; ++i) far[i] = 0;
  std::vector<float> mic(total, 0.0f);
  for (std::size_t i = 0; i < total; ++i) {
    // The echo has two paths, 0.5 after 1600 samples and 0.2 eight samples later. The checks on
    // `i` keep the unsigned index from wrapping.
    if (i >= delay)
      mic[i] = 0.5f * far[i - delay] + 0.2f * (i >= delay + 8 ? far[i - delay - 8] : 0);
    if (i >= 6 * rate && i < 8 * rate) mic[i] += near_talk[i];
  }
  Result<std::unique_ptr<eng::EchoCanceller>> canceller = eng::make_speex_canceller();
  ASSERT_TRUE(canceller.has_value()) << canceller.error();
  EngineFixture f(16000, std::move(*canceller));
  std::vector<float> out(total, 0.0f);
  for (std::size_t step = 0; step * 160 < total; ++step) {
    const std::size_t at = step * 160;
    f.refs.push_back({std::vector<float>(far.begin() + static_cast<std::ptrdiff_t>(at),
                                         far.begin() + static_cast<std::ptrdiff_t>(at + 160)),
                      16000});
    f.engine->process_chunk(
        {std::vector<float>(mic.begin() + static_cast<std::ptrdiff_t>(at),
                            mic.begin() + static_cast<std::ptrdiff_t>(at + 160)),
         10 * step});
    while (f.queue->depth() > 0) {
      std::optional<ac::AudioPacket> p = f.queue->wait_pop();
      // Times start at zero and a millisecond is 16 samples, so a packet stamped 30 lands at index
      // 480, in line with `mic` despite the engine's hold.
      const auto start = static_cast<std::size_t>(p->captured_at_ms) * 16;
      for (std::size_t i = 0; i < p->samples.size() && start + i < total; ++i) {
        out[start + i] = p->samples[i];
      }
    }
  }
  auto span = [](const std::vector<float>& v, double from_s, double to_s) {
    return std::span<const float>(v).subspan(static_cast<std::size_t>(from_s * rate),
                                             static_cast<std::size_t>((to_s - from_s) * rate));
  };
  const double erle_first = 10 * std::log10(energy(span(mic, 2, 5.9)) / energy(span(out, 2, 5.9)));
  // The span stops at 11.9 s because the end never leaves the engine: of 1199 frames cut, six stay
  // held and the rest fill 397 packets of three, so `out` is written up to 11.91 s.
  const double erle_later =
      10 * std::log10(energy(span(mic, 9, 11.9)) / energy(span(out, 9, 11.9)));
  EXPECT_GE(erle_first, 20.0) << "far end only, after 2 s";
  EXPECT_GE(erle_later, 20.0) << "far end only, after the near-end stretch";
  // Starting at 6.3 s skips the echo tail, which runs about 100 ms past the far end's stop at 6 s.
  // A suppressor that swallowed the near end would fall far below -3 dB, half the energy.
  const double near_db =
      10 * std::log10(energy(span(out, 6.3, 7.9)) / energy(span(near_talk, 6.3, 7.9)));
  EXPECT_LE(std::abs(near_db), 3.0) << "the near end keeps its level";
  RecordProperty("erle_db", std::to_string(erle_first));
}

// The canceller's residual-echo suppressor comes from a library that warns on
// standard error whenever its voice detection is switched, even off.
TEST(aec3_engine, making_and_running_the_canceller_prints_nothing_on_standard_error) {
  bool ran = false;
  testing::internal::CaptureStderr();
  {
    // The canceller dies with this inner block, before the captured text is read, so output from
    // its destruction is caught too.
    Result<std::unique_ptr<eng::EchoCanceller>> canceller = eng::make_speex_canceller();
    std::vector<float> frame(eng::frame_samples, 0.1f);
    std::vector<float> out(eng::frame_samples);
    ran = canceller.has_value() && (*canceller)->push_render(frame).has_value() &&
          (*canceller)->process_capture(frame, out).has_value();
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_EQ(printed, "");
}

}  // namespace
