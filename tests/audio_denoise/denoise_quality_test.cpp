// The streaming denoiser on real speech in white noise, at the two common
// device rates. It reports the SNR gain (speech-region power over noise-only
// power, after versus before) and checks only that the denoiser helps and
// keeps the speech; the WAVs it writes must be readable by soxi.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio_denoise/streaming.h"
#include "speaker/audio_dsp/wav.h"
#include "speech_fixture.h"
#include "support/files.h"

namespace audio_denoise {
namespace {

double power(const std::vector<float>& v, std::size_t begin, std::size_t end) {
  double sum = 0;
  end = std::min(end, v.size());
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(v[i]) * v[i];
  return sum / static_cast<double>(std::max<std::size_t>(end - begin, 1));
}

TEST(denoise_quality, snr_gain_on_speech_in_white_noise) {
  for (const std::uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    test_support::TempDir dir;
    const auto speech = test_support::speech::make(dir, rate, 1.5, 1.0);
    ASSERT_TRUE(speech.has_value()) << speech.error();
    std::vector<float> noisy = speech->samples;
    std::mt19937 generator(rate);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (float& s : noisy) s += noise(generator);

    // Device-sized blocks of 10 ms, as capture delivers them.
    StreamingNoiseSuppressor denoiser(rate);
    std::vector<float> clean;
    const std::size_t block = rate / 100;
    for (std::size_t start = 0; start < noisy.size(); start += block) {
      const std::size_t n = std::min(block, noisy.size() - start);
      for (const auto& chunk : denoiser.process_source_chunk({noisy.data() + start, n})) {
        clean.insert(clean.end(), chunk.begin(), chunk.end());
      }
    }
    for (const auto& chunk : denoiser.flush())
      clean.insert(clean.end(), chunk.begin(), chunk.end());

    // Regions in 16 kHz samples: noise only from 0.5 s (after the suppressor
    // learnt the noise) to just before the speech; the speech itself.
    const auto at_16k = [&](std::size_t i) { return i * 16000 / rate; };
    const std::size_t noise_begin = 8000;
    const std::size_t noise_end = at_16k(speech->speech_begin) - 800;
    const std::size_t speech_begin = at_16k(speech->speech_begin);
    const std::size_t speech_end = at_16k(speech->speech_end);
    const auto snr = [&](const std::vector<float>& v, std::size_t nb, std::size_t ne,
                         std::size_t sb, std::size_t se) {
      return 10 * std::log10(power(v, sb, se) / power(v, nb, ne));
    };
    const double before = snr(noisy, noise_begin * rate / 16000, noise_end * rate / 16000,
                              speech->speech_begin, speech->speech_end);
    const double after = snr(clean, noise_begin, noise_end, speech_begin, speech_end);
    std::printf("[denoise] rate=%u snr_before_db=%.1f snr_after_db=%.1f gain_db=%.1f\n", rate,
                before, after, after - before);
    RecordProperty(fmt::format("snr_gain_db_{}", rate), fmt::format("{:.1f}", after - before));
    EXPECT_GT(after - before, 3.0);
    // Speech is kept: its power drops by less than half.
    EXPECT_GT(power(clean, speech_begin, speech_end),
              0.5 * power(speech->samples, speech->speech_begin, speech->speech_end));

    for (const auto& [name, samples, wav_rate] :
         {std::tuple{"noisy.wav", &noisy, rate}, std::tuple{"denoised.wav", &clean, 16000u}}) {
      const auto bytes = speaker::audio_dsp::samples_to_wav(wav_rate, *samples);
      ASSERT_TRUE(bytes.has_value()) << bytes.error();
      test_support::write_file(dir.file(name), std::string(bytes->begin(), bytes->end()));
      EXPECT_EQ(test_support::command_output(
                    fmt::format("soxi -r {}", test_support::speech::quote(dir.file(name)))),
                fmt::format("{}\n", wav_rate));
    }
  }
}

}  // namespace
}  // namespace audio_denoise
