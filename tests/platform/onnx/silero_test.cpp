// The voice-activity model through the loader, on speech made by a real
// synthesiser: quiet before and after, speech in between.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "onnx_fixture.h"
#include "platform/onnx/session.h"

namespace platform::onnx {
namespace {

using test_support::quoted;
using test_support::run_command;
using test_support::SileroStream;
using test_support::TempDir;

constexpr size_t rate_hz = 16'000;
// Multiplied before dividing, as 3 / 2 alone is 1 in integers. The result is 24000 samples.
constexpr size_t lead_samples = rate_hz * 3 / 2;      // 1.5 s before the speech
constexpr size_t tail_samples = rate_hz;              // 1 s after it
// The first half of the tail is not judged, because the model carries state over from the speech
// and its output may take a moment to fall.
constexpr size_t checked_tail_samples = rate_hz / 2;  // the last 0.5 s must be quiet again

struct Recording {
  std::vector<float> samples;  // 16 kHz mono
  size_t speech_samples = 0;   // between the lead-in and the tail
};

// Speaks a sentence with espeak-ng and frames it with `quiet_volume` white
// noise (0 is digital silence), as 16 kHz mono float samples.
Result<Recording> record(const TempDir& dir, double quiet_volume) {
  const auto at = [&](const char* name) { return quoted(dir.path() / name); };
  const std::string format = "-r 16000 -c 1 -b 16";
  // Each command reads files that earlier ones wrote, so the first failure ends the function with
  // its error.
  BV_TRY(run_command(fmt::format(
      "espeak-ng -w {} 'The quarterly budget review starts after lunch, and everyone should "
      "bring their notes.'",
      at("speech.wav"))));
  // Brings the speech to the rate and channel count of the noise files; sox refuses to join inputs
  // that differ in these.
  BV_TRY(run_command(fmt::format("sox {} {} {}", at("speech.wav"), format, at("speech16.wav"))));
  // -R: the same noise on every run. Durations in seconds: synth reads a
  // sample count at its own default rate, not at the output's.
  const auto seconds = [](size_t samples) { return static_cast<double>(samples) / rate_hz; };
  BV_TRY(run_command(fmt::format("sox -R -n {} {} synth {} whitenoise vol {}", format,
                                 at("lead.wav"), seconds(lead_samples), quiet_volume)));
  BV_TRY(run_command(fmt::format("sox -R -n {} {} synth {} whitenoise vol {}", format,
                                 at("tail.wav"), seconds(tail_samples), quiet_volume)));
  // Joins the three parts in playing order. The f32 type is raw 32-bit floats without a header, so
  // the bytes can be copied straight into the vector.
  BV_TRY(run_command(fmt::format("sox {} {} {} -t f32 {}", at("lead.wav"), at("speech16.wav"),
                                 at("tail.wav"), at("audio.f32"))));

  BV_ASSIGN_OR_RETURN(const auto bytes, test_support::read_bytes(dir.path() / "audio.f32"));
  Recording recording;
  // Rounds down to whole floats, and the copy uses the rounded size, so stray bytes at the end are
  // ignored.
  recording.samples.resize(bytes.size() / sizeof(float));
  std::memcpy(recording.samples.data(), bytes.data(), recording.samples.size() * sizeof(float));
  // Demands at least 24000 + 16000 + 16000 = 56000 samples, which is one second of speech. It also
  // keeps the unsigned subtraction below from wrapping and the lead-in scan within the vector.
  if (recording.samples.size() < lead_samples + tail_samples + rate_hz) {
    return error(fmt::format("only {} samples were made", recording.samples.size()));
  }
  recording.speech_samples = recording.samples.size() - lead_samples - tail_samples;
  // The lead-in must be where we think it is, or the checks below test nothing.
  if (std::any_of(recording.samples.begin(), recording.samples.begin() + lead_samples,
                  [&](float s) { return std::abs(s) > quiet_volume + 1e-3; })) {
    // The 1e-3 margin is about 33 steps of a 16-bit sample, so rounding to 16 bits does not
    // trigger this.
    return error("the lead-in is louder than the quiet part should be");
  }
  return recording;
}

TEST(silero_model, declares_the_inputs_and_outputs_we_feed) {
  const auto session = test_support::silero_session();
  ASSERT_TRUE(session.has_value()) << session.error();
  struct Case {
    std::string name;
    ElementType element_type;
    std::vector<std::int64_t> shape;
  };
  // -1 stands for a dimension the model leaves open. The lists are compared in order, so a
  // reordered declaration fails as well.
  const Case inputs[] = {
      {"input", ElementType::float32, {-1, -1}},  // [1, 64 context + 512 new samples]
      {"state", ElementType::float32, {2, -1, 128}},
      {"sr", ElementType::int64, {}},
  };
  const Case outputs[] = {
      {"output", ElementType::float32, {-1, 1}},
      {"stateN", ElementType::float32, {-1, -1, -1}},
  };
  const auto check = [](const std::vector<TensorInfo>& got, std::span<const Case> want) {
    // Returns from the lambda alone, so the outputs are still checked when the number of inputs is
    // wrong.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].element_type, want[i].element_type);
      EXPECT_EQ(got[i].shape, want[i].shape);
    }
  };
  check((*session)->inputs(), inputs);
  check((*session)->outputs(), outputs);
}

TEST(silero_model, finds_speech_after_quiet) {
  struct Case {
    std::string label;
    double quiet_volume;
  };
  // A volume of 0.003 is 20 * log10(0.003), or about -50.5 dB relative to full scale.
  const Case cases[] = {
      {"digital silence", 0.0},
      {"white noise near -50 dBFS", 0.003},
  };
  const auto session = test_support::silero_session();
  ASSERT_TRUE(session.has_value()) << session.error();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto recording = record(dir, c.quiet_volume);
    ASSERT_TRUE(recording.has_value()) << recording.error();
    const std::vector<float>& samples = recording->samples;

    // A new stream per recording starts from zero state and context, so the first case cannot
    // influence the second.
    SileroStream stream(**session);
    constexpr size_t chunk = SileroStream::chunk_samples;
    std::vector<float> lead, speech, tail;
    for (size_t start = 0; start + chunk <= samples.size(); start += chunk) {
      const auto p = stream.next(std::span<const float, chunk>(samples.data() + start, chunk));
      ASSERT_TRUE(p.has_value()) << p.error();
      const size_t end = start + chunk;
      // Chunks that straddle a border are left out of all three groups. The lead-in ends at 24000,
      // so the chunk from 23552 to 24064 holds both quiet and speech and is not judged. Its result
      // is still computed, since the stream must see every chunk in order.
      if (end <= lead_samples) {
        lead.push_back(*p);
      } else if (start >= lead_samples && end <= lead_samples + recording->speech_samples) {
        speech.push_back(*p);
      } else if (start >= samples.size() - checked_tail_samples) {
        tail.push_back(*p);
      }
    }
    // The checks below dereference max_element and divide by the size, neither of which works on
    // an empty list.
    ASSERT_FALSE(lead.empty());
    ASSERT_FALSE(speech.empty());
    ASSERT_FALSE(tail.empty());

    EXPECT_LT(*std::max_element(lead.begin(), lead.end()), 0.2f);
    EXPECT_GT(*std::max_element(speech.begin(), speech.end()), 0.8f);
    const auto speaking =
        std::count_if(speech.begin(), speech.end(), [](float p) { return p > 0.5f; });
    // Leaves room for pauses between words: of 20 speech chunks, 16 must be above 0.5, as 15 would
    // be exactly 0.75.
    EXPECT_GT(static_cast<double>(speaking) / static_cast<double>(speech.size()), 0.75)
        << speaking << " of " << speech.size() << " speech chunks above 0.5";
    EXPECT_LT(*std::max_element(tail.begin(), tail.end()), 0.2f);
  }
}

}  // namespace
}  // namespace platform::onnx
