/*
 * Checks the microphone path from raw device samples to 16 kHz mono packets. It covers sample
 * format conversion, resampling of single buffers and of a continuous stream, and the downmix into
 * a buffer of the caller. The last stages are tested together: the raw callback and the stream
 * converter push packets into a queue, from which the test pops them. The stream resampler keeps
 * its position between calls, which is what separates it from the per-buffer function.
 */
#include "speaker/microphone/conversion/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "speaker/downmix/downmix.h"

namespace {

namespace conv = speaker::microphone::conversion;
namespace ac = speaker::audio_clock;

// Steadily rising values make a sample taken from the wrong position visible.
std::vector<float> conv_ramp(std::size_t n, float step = 0.001f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * step;
  return v;
}

TEST(mic_conversion, per_buffer_resampling_lengths) {
  struct Case {
    std::size_t in;
    std::uint32_t rate;
    std::size_t out;
  };
  // Lengths are cut down to whole samples: 1024 x 16000 / 44100 = 371.5 gives 371.
  for (const Case c : {Case{480, 48000, 160}, Case{441, 44100, 160}, Case{160, 16000, 160},
                       Case{0, 48000, 0}, Case{1024, 44100, 371}}) {
    EXPECT_EQ(conv::resample_to_16k(conv_ramp(c.in), c.rate).size(), c.out)
        << c.in << "@" << c.rate;
  }
  const std::vector<float> same = conv_ramp(10);
  EXPECT_EQ(conv::resample_to_16k(same, 16000), same);
}

TEST(mic_conversion, integer_samples_to_float) {
  // Unsigned samples have their zero at 32768, so 0 maps to -1, as does the lowest signed value.
  EXPECT_EQ(conv::u16_to_f32(32768), 0.0f);
  EXPECT_EQ(conv::u16_to_f32(0), -1.0f);
  EXPECT_EQ(conv::i16_to_f32(-32768), -1.0f);
  EXPECT_EQ(conv::i16_to_f32(16384), 0.5f);
}

TEST(mic_conversion, the_stream_resampler_gives_the_same_samples_however_the_input_is_cut) {
  const std::vector<float> input = conv_ramp(4410, 0.0002f);
  for (const std::uint32_t rate : {44100u, 48000u, 22050u, 8000u}) {
    conv::StreamResampler whole(rate);
    std::vector<float> expected;
    whole.process(input, expected);
    for (const std::size_t piece : {1u, 7u, 160u, 441u, 1000u}) {
      // A new resampler for each piece size, since a used one would start from the position where
      // the last run ended.
      conv::StreamResampler cut(rate);
      std::vector<float> got;
      for (std::size_t at = 0; at < input.size(); at += piece) {
        // The last piece is shorter when the size does not divide 4410, as with 1000.
        const std::size_t n = std::min(piece, input.size() - at);
        // process appends to its output, so got collects the results of all the pieces.
        cut.process(std::span<const float>(input).subspan(at, n), got);
      }
      ASSERT_EQ(got.size(), expected.size()) << rate << " in pieces of " << piece;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], expected[i], 1e-6f) << rate << " piece " << piece << " at " << i;
      }
    }
  }
}

TEST(mic_conversion, the_stream_resampler_interpolates_between_neighbours) {
  conv::StreamResampler r(24000);  // step 1.5
  std::vector<float> out;
  r.process(std::vector<float>{0, 1, 2, 3, 4}, out);
  // Positions 0, 1.5, 3: the sample at 4.5 waits for its right neighbour.
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.5f, 3.0f}));
  r.process(std::vector<float>{5}, out);
  // Position 4.5 lies halfway between the 4 held back from the first call and the 5 that has now
  // arrived.
  EXPECT_EQ(out.back(), 4.5f);
  r.reset(16000);
  out.clear();
  r.process(std::vector<float>{9, 8}, out);
  // The reset drops the old position and samples. At 16 kHz the step is 1, yet 8 is still held
  // back, because a sample is given out once its right neighbour is known.
  EXPECT_EQ(out, std::vector<float>{9.0f});
}

TEST(mic_conversion, downmix_into_matches_the_microphone_downmix) {
  const std::vector<std::vector<float>> buffers = {
      {0.5f, 0.001f, -0.5f, 0.0f},             // one dead channel left out
      {0.2f, 0.1f, 0.3f, -0.1f, 0.2f, 0.05f},  // three live channels
      {0.0f, 0.0f, 0.0f, 0.0f},                // silence: all mixed
      {0.5f, 0.4f, 0.3f},                      // trailing partial frame
  };
  // Each buffer is run with each channel count, so the notes beside the buffers describe just the
  // count they were written for. With 3 channels the four-sample buffers end in a partial frame
  // too.
  for (std::size_t channels : {1u, 2u, 3u}) {
    for (const auto& b : buffers) {
      std::vector<float> mono;
      conv::downmix_into(b, channels, 7, mono);
      // Compared exactly, so both routes must apply the same channel rule and the same arithmetic.
      EXPECT_EQ(mono, speaker::downmix::downmix_mic_buffer(b, channels, 7)) << channels;
    }
  }
}

TEST(mic_conversion, an_hour_of_buffers_keeps_pace_with_the_clock) {
  // 11025 Hz in 1000-frame buffers: a buffer is 1451.25 samples at 16 kHz, so
  // cutting each buffer on its own would lose about 9 s an hour.
  constexpr std::uint32_t rate = 11025;
  constexpr std::size_t frames = 1000;
  // 3600 x 11025 / 1000 is exactly 39690, so the integer division loses nothing.
  const std::size_t buffers = 3600 * rate / frames;
  auto queue = std::make_shared<ac::AudioPacketQueue>(4);
  conv::MicStreamConverter converter(1, rate, queue, [] { return std::int64_t{0}; });
  std::vector<float> buffer(frames, 0.1f);
  std::uint64_t produced = 0;
  for (std::size_t i = 0; i < buffers; ++i) {
    converter.process_f32(buffer);
    // Not every buffer need complete a packet, and a pop on an empty queue would wait. Emptying
    // the queue on each turn also keeps it below its capacity of 4.
    if (queue->depth() > 0) {
      std::optional<ac::AudioPacket> p = queue->wait_pop();
      produced += p->samples.size();
      // Gives the sample buffer back to the queue once its size has been counted.
      queue->recycle(std::move(p->samples));
    }
  }
  // One hour at 16 kHz, 57,600,000 samples.
  const double expected = static_cast<double>(buffers * frames) * 16000.0 / rate;
  EXPECT_LT(std::abs(static_cast<double>(produced) - expected), 160.0)
      << "drift of one 10 ms frame or more";
}

TEST(mic_conversion, the_raw_callback_marks_samples_and_converts_each_format) {
  auto last = std::make_shared<std::atomic<std::int64_t>>(0);
  auto seen = std::make_shared<std::atomic<bool>>(false);
  auto queue = std::make_shared<ac::AudioPacketQueue>(8);
  std::int64_t now = 1000;
  // The clock callback reads now by reference, so setting the variable moves the time that the
  // next buffer is stamped with.
  conv::RawInputCallback callback(last, seen, 1, 16000, queue, [&] { return now; });

  callback.on_f32({});
  EXPECT_FALSE(seen->load()) << "an empty buffer carries no samples";
  EXPECT_EQ(queue->depth(), 0u);

  now = 1234;
  const std::int16_t pcm[] = {-32768, 16384};
  callback.on_i16(pcm);
  EXPECT_TRUE(seen->load());
  // The time of the last samples and the packet's capture time both come from this clock.
  EXPECT_EQ(last->load(), 1234);
  std::optional<ac::AudioPacket> p = queue->wait_pop();
  EXPECT_EQ(p->samples, (std::vector<float>{-1.0f, 0.5f}));
  EXPECT_EQ(p->captured_at_ms, 1234);

  const std::uint16_t unsigned_pcm[] = {32768, 0};
  callback.on_u16(unsigned_pcm);
  EXPECT_EQ(queue->wait_pop()->samples, (std::vector<float>{0.0f, -1.0f}));
}

TEST(mic_conversion, buffer_statistics) {
  // There is no mean over zero samples, so the result is NaN, which a caller cannot test with ==.
  EXPECT_TRUE(std::isnan(conv::buffer_stats({}).rms));
  const float samples[] = {0.0f, -0.5f, NAN, 1e-11f};
  const conv::BufferStats stats = conv::buffer_stats(samples);
  EXPECT_EQ(stats.peak, 0.5f);
  // Just -0.5 counts: 0 and 1e-11 are taken as zero and NaN is passed over. The peak is a
  // magnitude, hence +0.5.
  EXPECT_EQ(stats.nonzero, 1u);
}

}  // namespace
