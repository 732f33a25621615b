/*
 * Checks that the registry keeps the first object given for a type, finds it by type alone, and
 * names the type in its error when none was registered.
 */
#include "platform/desktop/state_registry.h"

#include <gtest/gtest.h>

namespace audio_state {
// Its namespace matters: the error text spells out the qualified name.
struct AudioState {
  int frames = 0;
};
}  // namespace audio_state

namespace {

TEST(state_registry, registered_state_is_found_by_type_and_kept_once) {
  platform::desktop::StateRegistry registry;
  auto first = std::make_shared<audio_state::AudioState>(audio_state::AudioState{3});
  EXPECT_TRUE(registry.manage(first));
  // Comparing pointers below shows the first object stayed.
  EXPECT_FALSE(registry.manage(std::make_shared<audio_state::AudioState>()));
  const auto found = registry.state<audio_state::AudioState>();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->get(), first.get());
}

TEST(state_registry, unregistered_state_names_its_type) {
  platform::desktop::StateRegistry registry;
  const auto found = registry.state<audio_state::AudioState>();
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "state() called before manage() for audio_state::AudioState");
}

}  // namespace
