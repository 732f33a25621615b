/*
 * Runs the embedding engine on raw samples and base64 WAV clips, using small ONNX models generated
 * into a temporary directory. A typical test loads a model with init, extracts a vector, then
 * checks its 192 values or the exact error text together with the engine's call counters. The
 * shortest clip accepted is 80,000 samples, 5 s at 16 kHz. The concurrency test stops one call
 * inside the engine's lock through a hook and another in a gated clock, so its order of events
 * does not depend on timing.
 */
#include "speaker_verification/embedding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/mel_features.h"
#include "speaker_verification/standin_models.h"

namespace speaker_verification::embedding {
namespace {

using sv_test::Standin;

float norm_of(const std::vector<float>& v) {
  double s = 0;
  for (const float x : v) s += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(s));
}

TEST(SpeakerEmbedding, EmbeddingEqualsNumpysRunOfTheSameWeights) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  EXPECT_TRUE(engine.is_loaded());

  const std::vector<float> audio = sv_test::voice_like(80'000);
  auto got = engine.extract_from_samples(audio);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 192u);
  EXPECT_NEAR(norm_of(*got), 1.0f, 1e-5);

  // 80,000 samples: 497 frames padded to 512, and 512 is the length input.
  auto frames = features::extract_mel_features(audio, features::titanet_config());
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 512u);
  // The NumPy run is normalised here because the engine's vector already has length 1. The
  // tolerance below covers the different rounding of two implementations.
  const std::vector<float> expected =
      SpeakerEmbedding::l2_normalize(sv_test::numpy_standin_embedding(dir, *frames, 512));
  for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR((*got)[i], expected[i], 2e-5) << i;
  EXPECT_EQ(engine.total_calls(), 1u);
  EXPECT_EQ(engine.concurrent_calls(), 0u);
  EXPECT_EQ(engine.error_count(), 0u);
}

// One sample under the minimum: 79,999 / 16,000 is 4.99994 s, which the message rounds to 5.0s, so
// the sample count is what shows the shortfall.
TEST(SpeakerEmbedding, TooShortByOneSample) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  auto got = engine.extract_from_samples(sv_test::voice_like(79'999));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Audio too short. Minimum 5 seconds required, got 79999 samples (5.0s)");
  EXPECT_EQ(engine.error_count(), 1u);
}

struct OutputCase {
  Standin variant;
  const char* error;  // nullptr: an embedding
  bool equals_embs;   // the embedding is the "embs" model's
};

TEST(SpeakerEmbedding, OutputChoiceAndRefusals) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  const std::vector<float> audio = sv_test::voice_like(80'000, 3);
  SpeakerEmbedding reference(clock);
  ASSERT_TRUE(reference.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  const auto expected = reference.extract_from_samples(audio);
  ASSERT_TRUE(expected.has_value());

  // The first two rows must yield the same vector as the plain model despite the extra output. The
  // next two must fail rather than return something that cannot be compared. The last needs a
  // unit-length vector, with no demand on its values.
  const OutputCase cases[] = {
      {Standin::emb_then_embs, nullptr, true},
      {Standin::logits_and_emb, nullptr, true},
      {Standin::only_logits,
       "speaker model exposes no embedding output (outputs: [\"logits\"]); refusing to fall back "
       "to a classification head",
       false},
      {Standin::wide,
       "speaker embedding has 256 dims but 192 expected (output 'embs') — refusing to store an "
       "incomparable vector",
       false},
      {Standin::one_input, nullptr, false},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    SpeakerEmbedding engine(clock);
    ASSERT_TRUE(engine.init(sv_test::make_standin(dir, c.variant).string()).has_value());
    auto got = engine.extract_from_samples(audio);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
      EXPECT_EQ(engine.error_count(), 1u);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_NEAR(norm_of(*got), 1.0f, 1e-5);
    if (c.equals_embs) {
      EXPECT_EQ(*got, *expected);
    }
  }
}

// An all-zero output has norm 0, and dividing by it would give NaN. The engine has to succeed with
// 192 zeros; a NaN would fail the comparison, as it equals nothing.
TEST(SpeakerEmbedding, ZeroOutputGivesZeros) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::zeros).string()).has_value());
  auto got = engine.extract_from_samples(sv_test::voice_like(80'000));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, std::vector<float>(192, 0.0f));
}

TEST(SpeakerEmbedding, BeforeInitIsAnErrorCounted) {
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  auto got = engine.extract_from_samples(sv_test::voice_like(80'000));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Speaker verification not initialized");
  EXPECT_EQ(engine.error_count(), 1u);
  EXPECT_EQ(engine.concurrent_calls(), 0u);
}

TEST(SpeakerEmbedding, InitFailures) {
  test_support::TempDir dir;
  SpeakerEmbedding engine;
  auto missing = engine.init(dir.file("nope.onnx").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find(dir.file("nope.onnx").string()), std::string::npos);
  test_support::write_file(dir.file("junk.onnx"), "not a model");
  auto junk = engine.init(dir.file("junk.onnx").string());
  ASSERT_FALSE(junk.has_value());
  EXPECT_TRUE(junk.error().starts_with("Failed to load TitaNet model: ")) << junk.error();
  EXPECT_FALSE(engine.is_loaded());
  // The same unchanged file is not read again: its error comes back at once.
  test_support::write_file(dir.file("junk.onnx"), std::string(1 << 20, 'j'));
  // The file now has different content, so the failure remembered for the old one no longer
  // applies and this call sets a new one.
  const auto big = engine.init(dir.file("junk.onnx").string());
  ASSERT_FALSE(big.has_value());
  const std::uint64_t before = test_support::bytes_read_by_process();
  // Compares the whole result, error text included. The byte counter covers the process, so the
  // limit is 512 KiB rather than zero: half of the 1 MiB file, which a second full read would
  // exceed.
  EXPECT_EQ(engine.init(dir.file("junk.onnx").string()), big);
  EXPECT_LT(test_support::bytes_read_by_process() - before, std::uint64_t{1} << 19);
  // Once loaded, a second init succeeds at once without looking at its path.
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  EXPECT_TRUE(engine.init(dir.file("nope.onnx").string()).has_value());
}

// A clock whose pauses wait until the test opens its gate, announcing each pause.
class GateClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return {}; }
  core::clock::MonoTime monotonic_now() const override { return {}; }
  // Ignores the requested length. The sleeper is counted under the mutex before the wait gives it
  // up, so wait_for_sleeper cannot miss it. After open() the predicate already holds and later
  // pauses return at once.
  void sleep_for(std::chrono::nanoseconds) const override {
    std::unique_lock lock(mutex_);
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // sleepers_ is not lowered when a pause ends, so returning means that a pause has begun, not
  // that one is still going on.
  void wait_for_sleeper() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return sleepers_ > 0; });
  }
  void open() const {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  // Mutable because the overridden clock methods are const, yet a pause has to change this state.
  // The mutex guards both fields below.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int sleepers_ = 0;
  mutable bool open_ = false;
};

// Call a stops inside the lock, b is admitted and pauses while waiting for it, and c, made on the
// test's own thread, finds both slots taken.
TEST(SpeakerEmbedding, ThreeThreadsForTwoSlotsKeepTheCountersConsistent) {
  test_support::TempDir dir;
  GateClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  std::promise<void> first_inside;
  std::promise<void> release_first;
  std::shared_future<void> released = release_first.get_future().share();
  std::atomic<bool> first{true};
  engine.set_locked_hook([&] {
    // exchange returns true to the first caller alone, so b later passes straight through. A
    // second set_value would throw std::future_error.
    if (first.exchange(false)) {
      first_inside.set_value();
      released.wait();
    }
  });
  const std::vector<float> audio = sv_test::voice_like(80'000);
  auto a = std::async(std::launch::async, [&] { return engine.extract_from_samples(audio); });
  first_inside.get_future().wait();
  auto b = std::async(std::launch::async, [&] { return engine.extract_from_samples(audio); });
  clock.wait_for_sleeper();  // b is admitted and waits for the lock
  EXPECT_EQ(engine.concurrent_calls(), 2u);
  auto c = engine.extract_from_samples(audio);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "Too many concurrent speaker embedding calls (2), please try again");
  // Being turned away is not an error, yet c still counts as a call: total_calls ends at 3 for a,
  // b and c.
  EXPECT_EQ(engine.error_count(), 0u);
  release_first.set_value();
  ASSERT_TRUE(a.get().has_value());
  // Opened after a has finished, so b finds the lock free when its pause ends. Opened earlier, b's
  // pauses would return at once while a still held the lock.
  clock.open();
  ASSERT_TRUE(b.get().has_value());
  EXPECT_EQ(engine.total_calls(), 3u);
  EXPECT_EQ(engine.concurrent_calls(), 0u);
  EXPECT_EQ(engine.error_count(), 0u);
}

TEST(SpeakerEmbedding, AThrowInsideTheLockIsAnErrorAndReleasesIt) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  std::atomic<bool> throw_once{true};
  engine.set_locked_hook([&] {
    if (throw_once.exchange(false)) throw std::runtime_error("boom");
  });
  const std::vector<float> audio = sv_test::voice_like(80'000);
  auto failed = engine.extract_from_samples(audio);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "ONNX inference failed: boom");
  // The hook throws once, so this call gets through if the failed one gave back the lock. The
  // error count stays at 1.
  EXPECT_TRUE(engine.extract_from_samples(audio).has_value());
  EXPECT_EQ(engine.error_count(), 1u);
}

TEST(SpeakerEmbedding, Base64WavClips) {
  test_support::TempDir dir;
  core::clock::ManualClock clock;
  SpeakerEmbedding engine(clock);
  ASSERT_TRUE(engine.init(sv_test::make_standin(dir, Standin::embs).string()).has_value());
  // The clip is 44.1 kHz stereo, so this path also covers conversion to the engine's 16 kHz; 6 s
  // leaves one second above the minimum.
  const auto six = sv_test::sox_tone(dir, 44100, 2, 6.0, "-t wavpcm -b 16 -e signed-integer");
  auto ok = engine.extract_from_base64(sv_test::base64(six));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_NEAR(norm_of(*ok), 1.0f, 1e-5);

  const auto four = sv_test::wav16(sv_test::voice_like(64'000));
  auto short_clip = engine.extract_from_base64(sv_test::base64(four));
  ASSERT_FALSE(short_clip.has_value());
  EXPECT_EQ(short_clip.error(),
            "Audio too short. Minimum 5 seconds required, got 64000 samples (4.0s)");

  EXPECT_TRUE(
      engine.extract_from_base64("***").error().starts_with("Failed to decode base64 audio: "));
  // Valid base64 this time, so decoding succeeds and the failure comes from the WAV parser.
  const std::string text = "plain text";
  EXPECT_EQ(
      engine
          .extract_from_base64(sv_test::base64(std::vector<std::uint8_t>(text.begin(), text.end())))
          .error(),
      "Failed to parse WAV file: not a RIFF file");
  // A header with no audio data gets its own message, not the one about clips that are too short.
  EXPECT_EQ(
      engine.extract_from_base64(sv_test::base64(sv_test::riff(1, 1, 16000, 16, {}, 0))).error(),
      "No audio samples found");
}

}  // namespace
}  // namespace speaker_verification::embedding
