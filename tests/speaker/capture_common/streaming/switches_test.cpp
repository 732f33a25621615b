/*
 * Pins down two switches of the streaming path with tables: for which source rates a denoiser is
 * built, and which values of an environment variable turn debug audio on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/env.h"
#include "speaker/capture_common/streaming/denoiser_factory.h"

namespace speaker::capture_common {
namespace {

TEST(build_streaming_denoiser, rate_table) {
  struct Case {
    bool enabled;
    std::uint32_t rate;
    bool built;
  };
  // Both limits belong to the range: 8000 and 96000 build, one step outside gives null. A disabled
  // switch gives null even for a valid rate.
  const Case cases[] = {{true, 7999, false},   {true, 8000, true},  {true, 96000, true},
                        {true, 96001, false},  {true, 0, false},    {true, 44100, true},
                        {false, 48000, false}, {false, 7999, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto denoiser = build_streaming_denoiser(c.enabled, c.rate);
    EXPECT_EQ(denoiser != nullptr, c.built);
    if (denoiser) {
      EXPECT_EQ(denoiser->source_rate(), c.rate);
    }
  }
}

TEST(debug_audio_enabled, value_table) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Surrounding whitespace, including the UTF-8 no-break space, is dropped and case is ignored
  // before the comparison. A lone 0xff byte is not valid UTF-8 and has to count as off.
  const Case cases[] = {{std::nullopt, false}, {" Yes ", true}, {"1", true},    {"ON", true},
                        {"true\n", true},      {"TrUe", true},  {"2", false},   {"y", false},
                        {"enabled", false},    {"", false},     {"   ", false}, {"\xff", false},
                        {"\xc2\xa0yes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    core::env::FakeEnv env;
    // An unset variable and an empty one are separate cases, so nullopt must leave the environment
    // untouched.
    if (c.value) env.set("BRISVALE_DEBUG_AUDIO", *c.value);
    EXPECT_EQ(debug_audio_enabled(env), c.on);
  }
}

}  // namespace
}  // namespace speaker::capture_common
