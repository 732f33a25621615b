/*
 * Checks the voice-activity settings from text to accepted update. The first tests fix the written
 * JSON and the forms the reader takes, as an object or as a positional array, along with the exact
 * error texts. The last one applies single changes to the defaults and runs them through the
 * update check, then shows how the narrower memory-bounds check differs. The interface's default
 * text is used in both the reading and the checking tests, so the two sides stay compatible.
 */
#include "speaker/audio_state/vad_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json.h"

namespace {

namespace as = speaker::audio_state;

// The whole text is compared, so a change in key order, in a default or in number formatting fails
// here.
TEST(vad_config, defaults_are_written_as_the_object_form) {
  EXPECT_EQ(core::json::write(as::VadConfig{}),
            R"({"enabled":false,"hop_size":256,"sensitivity_rms":0.0,"peak_threshold":0.0,)"
            R"("silence_chunks":1000,"min_speech_chunks":1,"pre_speech_chunks":1,)"
            R"("noise_gate_threshold":0.0,"max_recording_duration_secs":180,)"
            R"("denoiser_enabled":false})");
  as::VadConfig c;
  // 0.045 has no exact float value; it must be written in its short form and not as the digits of
  // the nearest double. The whole number 1.0 keeps its ".0", so it still reads as a floating-point
  // value.
  c.sensitivity_rms = 0.045f;
  c.peak_threshold = 1.0f;
  const std::string text = core::json::write(c);
  EXPECT_NE(text.find(R"("sensitivity_rms":0.045,"peak_threshold":1.0,)"), std::string::npos)
      << text;
}

// The interface's own defaults, as it sends them.
constexpr std::string_view interface_defaults =
    R"({"enabled":true,"hop_size":256,"sensitivity_rms":0.045,"peak_threshold":0.12,)"
    R"("silence_chunks":45,"min_speech_chunks":20,"pre_speech_chunks":12,)"
    R"("noise_gate_threshold":0.02,"max_recording_duration_secs":60,"denoiser_enabled":false})";

TEST(vad_config, forms_the_reader_takes_and_refuses) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> error;  // none: read
  };
  // The array form gives the fields by position, in the order in which the object form writes
  // them. Nine entries stop before denoiser_enabled, the one field that may be left out; eight
  // also lack the duration and are refused.
  const std::string nine = "[true,512,0.5,1,10,2,3,0.0,60]";
  // Errors name the first problem met. With only `enabled` and `sensitivity_rms` present,
  // `hop_size` is reported because it is the first absent field in field order. The repeated key
  // is reported as a duplicate although most other fields are missing too.
  const Case cases[] = {
      {"interface defaults", std::string(interface_defaults), std::nullopt},
      {"object without denoiser_enabled",
       R"({"enabled":true,"hop_size":512,"sensitivity_rms":0.5,"peak_threshold":1,)"
       R"("silence_chunks":10,"min_speech_chunks":2,"pre_speech_chunks":3,)"
       R"("noise_gate_threshold":0.0,"max_recording_duration_secs":60})",
       std::nullopt},
      {"unknown key skipped",
       R"({"enabled":true,"hop_size":512,"sensitivity_rms":0.5,"peak_threshold":1,"extra":[1],)"
       R"("silence_chunks":10,"min_speech_chunks":2,"pre_speech_chunks":3,)"
       R"("noise_gate_threshold":0.0,"max_recording_duration_secs":60})",
       std::nullopt},
      {"array of nine", nine, std::nullopt},
      {"array of ten", "[true,512,0.5,1,10,2,3,0.0,60,true]", std::nullopt},
      {"array of eight", "[true,512,0.5,1,10,2,3,0.0]",
       "invalid length 8, expected struct VadConfig with 10 elements"},
      {"array of eleven", "[true,512,0.5,1,10,2,3,0.0,60,true,1]",
       "invalid length 11, expected fewer elements in array"},
      {"missing keys name the first in field order", R"({"enabled":true,"sensitivity_rms":0.5})",
       "missing field `hop_size`"},
      {"repeated key", R"({"enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {"negative count", "[true,-1,0.5,1,10,2,3,0.0,60]",
       "invalid value: integer `-1`, expected u64"},
      {"fractional count", "[true,256.5,0.5,1,10,2,3,0.0,60]",
       "invalid type: floating point `256.5`, expected u64"},
      {"switch as a number", "[1,256,0.5,1,10,2,3,0.0,60]",
       "invalid type: integer `1`, expected a boolean"},
      {"a string for the record", R"("x")",
       "invalid type: string \"x\", expected struct VadConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<as::VadConfig> read = core::json::read_text<as::VadConfig>(c.text);
    if (c.error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.error);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
    }
  }
  const auto from_nine = core::json::read_text<as::VadConfig>(nine);
  ASSERT_TRUE(from_nine.has_value());
  EXPECT_EQ(from_nine->hop_size, 512u);
  // The text holds the integer 1 here: a float field takes whole numbers, while a count field
  // refuses 256.5.
  EXPECT_EQ(from_nine->peak_threshold, 1.0f);
  // The omitted tenth entry reads as false.
  EXPECT_FALSE(from_nine->denoiser_enabled);
}

TEST(vad_config, checks_of_an_update_and_the_memory_bounds) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // changes only the fields its case is about and leaves the rest at their defaults.
    void (*change)(as::VadConfig&);
    std::optional<std::string> error;
  };
  const std::string sensitivity = "Invalid sensitivity_rms: must be 0.0-1.0";
  const std::string duration = "Invalid max_recording_duration_secs: must be <= 3600 (1 hour)";
  const std::string hop = "Invalid hop_size: must be 1-16384";
  const std::string pre_roll =
      "Invalid pre_speech_chunks: hop_size * pre_speech_chunks must be <= 960000";
  // The pre-roll limit applies to the product of hop size and chunk count. 256 * 3750 is exactly
  // 960000 and passes; 256 * 3751 is 960256 and is refused. With the largest hop, 16384 * 58 is
  // 950272 and passes, while 59 chunks would make 966656.
  const Case cases[] = {
      {"defaults", [](as::VadConfig&) {}, std::nullopt},
      {"upper bounds",
       [](as::VadConfig& c) {
         c.sensitivity_rms = 1.0f;
         c.max_recording_duration_secs = 3600;
       },
       std::nullopt},
      {"lower bounds",
       [](as::VadConfig& c) {
         c.sensitivity_rms = 0.0f;
         // Zero is accepted as a duration; only the upper end is limited.
         c.max_recording_duration_secs = 0;
       },
       std::nullopt},
      {"sensitivity above", [](as::VadConfig& c) { c.sensitivity_rms = 1.01f; }, sensitivity},
      {"sensitivity below", [](as::VadConfig& c) { c.sensitivity_rms = -0.1f; }, sensitivity},
      {"duration above", [](as::VadConfig& c) { c.max_recording_duration_secs = 3601; }, duration},
      {"both out of range: sensitivity first",
       [](as::VadConfig& c) {
         c.sensitivity_rms = 2.0f;
         // Both fields are out of range, yet one error comes back, so the order of the checks is
         // part of what callers see.
         c.max_recording_duration_secs = 4000;
       },
       sensitivity},
      {"hop of zero", [](as::VadConfig& c) { c.hop_size = 0; }, hop},
      {"largest hop",
       [](as::VadConfig& c) {
         c.hop_size = 16384;
         c.pre_speech_chunks = 58;
       },
       std::nullopt},
      {"hop above the limit", [](as::VadConfig& c) { c.hop_size = 16385; }, hop},
      {"pre-roll at the limit",
       [](as::VadConfig& c) {
         c.hop_size = 256;
         c.pre_speech_chunks = 3750;
       },
       std::nullopt},
      {"pre-roll one hop over",
       [](as::VadConfig& c) {
         c.hop_size = 256;
         c.pre_speech_chunks = 3751;
       },
       pre_roll},
      {"pre-roll that would overflow",
       [](as::VadConfig& c) {
         c.hop_size = 16384;
         // The largest 64-bit count: its product with the hop does not fit in 64 bits, and the
         // answer must still be the ordinary pre-roll error.
         c.pre_speech_chunks = ~0ull;
       },
       pre_roll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    as::VadConfig config;
    c.change(config);
    const Status checked = as::validate_update(config);
    // An assertion and not an expectation, since error() below may only be read when the check did
    // refuse.
    ASSERT_EQ(checked.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(checked.error(), *c.error);
    }
  }
  // The interface's defaults pass both checks.
  const auto interface = core::json::read_text<as::VadConfig>(interface_defaults);
  ASSERT_TRUE(interface.has_value());
  EXPECT_TRUE(as::validate_update(*interface).has_value());
  // A capture start checks only the bounds: a sensitivity out of range passes there.
  as::VadConfig loud;
  loud.sensitivity_rms = 5.0f;
  EXPECT_TRUE(as::check_memory_bounds(loud).has_value());
  loud.hop_size = 0;
  // The sensitivity is still 5.0 here, so the hop error shows that this check passes over it.
  EXPECT_EQ(as::check_memory_bounds(loud).error(), hop);
}

}  // namespace
