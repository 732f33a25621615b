/*
 * Checks the text forms of a permission list, the fixed order of the ids, and the logging that
 * reports a list only when it differs from the last one.
 */
#include "permissions/kinds.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using permissions::PermissionState;
using permissions::PermissionStatus;

TEST(PermissionKinds, statuses_serialise_as_id_and_state_without_spaces) {
  const std::vector<PermissionStatus> statuses{
      {"microphone", PermissionState::Granted},
      {"screen_recording", PermissionState::RestartRequired},
      {"files", PermissionState::NotDetermined},
      {"notifications", PermissionState::Denied}};
  // The two forms name a state differently: the JSON uses lower case with underscores, the log
  // line the enumerator's own spelling.
  EXPECT_EQ(core::json::write(statuses),
            R"([{"id":"microphone","state":"granted"},{"id":"screen_recording","state":)"
            R"("restart_required"},{"id":"files","state":"not_determined"},)"
            R"({"id":"notifications","state":"denied"}])");
  EXPECT_EQ(permissions::change_line(statuses),
            "microphone=Granted screen_recording=RestartRequired files=NotDetermined "
            "notifications=Denied");
}

// The last list is remembered between calls, so the order of these checks matters. A new list is
// compared with the latest one alone, which is why `first` counts as a change again after
// `second`.
TEST(PermissionKinds, only_a_changed_list_makes_a_new_line) {
  const std::vector<PermissionStatus> first{{"media_library", PermissionState::Denied}};
  const std::vector<PermissionStatus> second{{"media_library", PermissionState::Granted}};
  EXPECT_TRUE(permissions::log_changes(first));
  EXPECT_FALSE(permissions::log_changes(first));
  EXPECT_TRUE(permissions::log_changes(second));
  EXPECT_TRUE(permissions::log_changes(first));
}

// The order is part of what is checked, so adding or moving an id means changing this list.
TEST(PermissionKinds, the_seven_ids_in_reading_order) {
  EXPECT_EQ(
      std::vector<std::string_view>(permissions::permission_ids.begin(),
                                    permissions::permission_ids.end()),
      (std::vector<std::string_view>{"microphone", "system_audio", "screen_recording",
                                     "accessibility", "notifications", "files", "media_library"}));
  EXPECT_FALSE(permissions::is_known_id("camera"));
}

}  // namespace
