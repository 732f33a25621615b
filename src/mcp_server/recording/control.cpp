// get_recording_state, and stop_meeting, pause_meeting and resume_meeting over
// one shared control operation.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp_server/live/cache.h"
#include "mcp_server/notice/notice.h"
#include "mcp_server/recording/limits.h"
#include "mcp_server/recording/tools.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::recording {

namespace {

enum class Action { stop, pause, resume };

struct ActionSpec {
  std::string_view tool;
  std::string_view event;
  std::string_view payload;
  std::string_view notice_text;
};

ActionSpec spec_of(Action action) {
  switch (action) {
    case Action::stop:
      return {"stop_meeting", "mcp:request-stop", "null", "Stopped the meeting recording."};
    case Action::pause:
      return {"pause_meeting", "mcp:set-paused", R"({"paused":true})",
              "Paused the meeting recording."};
    case Action::resume:
      return {"resume_meeting", "mcp:set-paused", R"({"paused":false})",
              "Resumed the meeting recording."};
  }
  return {};
}

std::chrono::milliseconds limit_of(Action action) {
  const Limits all = limits();
  return action == Action::stop ? all.stop : all.pause;
}

// The change the action waits for.
std::function<bool(const live::MeetingState&)> awaited(Action action, std::string meeting_id) {
  switch (action) {
    case Action::stop:
      return [id = std::move(meeting_id)](const live::MeetingState& state) {
        return !(state.conversation_id == id);
      };
    case Action::pause:
      return [](const live::MeetingState& state) { return state.paused; };
    case Action::resume:
      return [](const live::MeetingState& state) { return !state.paused; };
  }
  return {};
}

tools::Answer control(const MeetingArgs& args, const tools::Request& request, Action action) {
  const auto start = std::chrono::steady_clock::now();
  const ActionSpec spec = spec_of(action);
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, spec.tool, {"recording:control"}, start)) {
    return *refused;
  }
  const std::optional<live::MeetingState> state = live::current_state(request.app);
  if (!state.has_value() || !(state->conversation_id == args.meeting_id)) {
    tools::record(*client, spec.tool, "meeting_not_active", start);
    return fail("meeting_not_active", "That meeting is not being recorded.");
  }
  if (action == Action::pause && state->paused) {
    return fail("already_paused", "The meeting is already paused.");
  }
  if (action == Action::resume && !state->paused) {
    return fail("not_paused", "The meeting is not paused.");
  }
  // A failed emit is not answered: the wait then ends at its limit.
  if (request.app.desktop != nullptr) {
    (void)request.app.desktop->emit(spec.event, std::string(spec.payload));
  }
  const std::optional<live::MeetingState> changed =
      live::wait_for_state(awaited(action, args.meeting_id), limit_of(action));
  if (!changed.has_value()) {
    tools::record(*client, spec.tool, "no_change", start);
    return fail("no_change", "Brisvale did not change the recording. Check Brisvale.");
  }
  notice(request.app, *client, std::string(spec.notice_text));
  tools::record(*client, spec.tool, "ok", start);
  return tools::structured(state_object(*changed));
}

}  // namespace

nlohmann::json state_object(const live::MeetingState& state) {
  return {{"meeting_id", state.conversation_id.has_value() ? nlohmann::json(*state.conversation_id)
                                                           : nlohmann::json()},
          {"state", live::state_word(state)}};
}

void notice(const tools::App& app, const auth::AuthedClient& client, std::string text) {
  notice::show(app, tools::notice_title(client), std::move(text));
}

tools::Answer get_recording_state(const tools::Request& request) {
  constexpr std::string_view tool = "get_recording_state";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"live:read"}, start)) return *refused;
  const std::optional<live::MeetingState> state = live::current_state(request.app);
  if (!state.has_value()) {
    tools::record(*client, tool, "no_answer", start);
    return fail("app_not_ready", "Brisvale did not answer in time.");
  }
  tools::record(*client, tool, "ok", start);
  return tools::structured(state_object(*state));
}

tools::Answer stop_meeting(const MeetingArgs& args, const tools::Request& request) {
  return control(args, request, Action::stop);
}

tools::Answer pause_meeting(const MeetingArgs& args, const tools::Request& request) {
  return control(args, request, Action::pause);
}

tools::Answer resume_meeting(const MeetingArgs& args, const tools::Request& request) {
  return control(args, request, Action::resume);
}

}  // namespace mcp_server::recording
