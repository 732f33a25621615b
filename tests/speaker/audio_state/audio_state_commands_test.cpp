/*
 * Runs the audio state commands as coroutines against a fresh shared state and checks what they
 * store and answer. Each command goes through a small helper that blocks until the coroutine is
 * done, so the tests read as plain sequential calls. Settings are read back through the command or
 * straight from the state, which shows that both see the same stored value. A separate table
 * covers the screen-off switch with a fake environment.
 */
#include "speaker/audio_state/audio_state_commands.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <string>

namespace {

namespace as = speaker::audio_state;
namespace commands = speaker::audio_state;

// Drives one coroutine to its end on a private io_context. io.run() returns only when no work is
// left, so `out` is filled by then; an exception from the coroutine is rethrown in the handler and
// leaves through io.run().
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr failure, T value) {
    if (failure) std::rethrow_exception(failure);
    out.emplace(std::move(value));
  });
  io.run();
  return std::move(*out);
}

TEST(audio_state_commands, start_up_state_then_an_update) {
  auto state = std::make_shared<as::AudioState>();
  EXPECT_EQ(run(commands::get_vad_config(state)).value(), as::VadConfig{});
  EXPECT_EQ(run(commands::get_capture_status(state)).value(), false);

  as::VadConfig next;
  next.enabled = true;
  next.sensitivity_rms = 1.0f;
  next.max_recording_duration_secs = 3600;
  ASSERT_TRUE(run(commands::update_vad_config(state, next)).has_value());
  EXPECT_EQ(run(commands::get_vad_config(state)).value(), next);

  // A refused update leaves the stored settings as they were.
  as::VadConfig bad = next;
  bad.max_recording_duration_secs = 3601;
  // A valid change beside the invalid duration: had the refused update been stored in part,
  // `enabled` would differ from `next` below.
  bad.enabled = false;
  const Status refused = run(commands::update_vad_config(state, bad));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Invalid max_recording_duration_secs: must be <= 3600 (1 hour)");
  EXPECT_EQ(run(commands::get_vad_config(state)).value(), next);

  // A copy taken before an update (as a running capture holds) keeps the old settings.
  const as::VadConfig running = state->vad_config->get();
  as::VadConfig later = next;
  later.hop_size = 1024;
  ASSERT_TRUE(run(commands::update_vad_config(state, later)).has_value());
  EXPECT_EQ(running.hop_size, 256u);
  EXPECT_EQ(state->vad_config->get().hop_size, 1024u);

  state->is_capturing->set(true);
  EXPECT_EQ(run(commands::get_capture_status(state)).value(), true);
}

TEST(audio_state_commands, screen_off_switch_needs_exactly_one_in_a_development_build) {
  struct Case {
    std::optional<std::string> value;
    bool dev_build;
    bool expected;
  };
  const Case cases[] = {
      {"1", true, true},    {"1", false, false},  {std::nullopt, true, false},
      {" 1", true, false},  {"01", true, false},  {"true", true, false},
      {"yes", true, false}, {"1\n", true, false}, {"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>") + (c.dev_build ? " dev" : " release"));
    core::env::FakeEnv env;
    // No value leaves the variable unset, which is a different case from the empty string in the
    // table.
    if (c.value) env.set("BRISVALE_E2E_SCREEN_OFF", *c.value);
    EXPECT_EQ(commands::dev_e2e_screen_off_for(c.dev_build, env), c.expected);
  }
}

}  // namespace
