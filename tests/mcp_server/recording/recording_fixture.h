// The live fixture's world with the recording tools, their waits shortened only
// where a test waits for a change that never comes, and no pause after the
// assist bar.
#pragma once
#include <chrono>

#include "mcp_server/live/live_fixture.h"
#include "mcp_server/recording/limits.h"
#include "mcp_server/recording/tools.h"

namespace recording_test {

using live_test::Json;
using namespace std::chrono_literals;

inline const std::vector<std::string> control_scopes = {"recording:control"};

class RecordingWorld : public live_test::World {
 public:
  RecordingWorld() : live_test::World([] { return mcp_server::recording::tool_entries(); }) {
    mcp_server::recording::set_limits_for_tests({.after_bar = 0ms});
  }
  ~RecordingWorld() { mcp_server::recording::set_limits_for_tests({}); }

  // For the tests that wait for a change that never comes.
  static void shorten_waits() {
    mcp_server::recording::set_limits_for_tests(
        {.stop = 200ms, .pause = 200ms, .start = 200ms, .after_bar = 0ms});
  }
};

inline Json state_object(Json meeting_id, const char* state) {
  return Json{{"meeting_id", std::move(meeting_id)}, {"state", state}};
}

}  // namespace recording_test
