// What the six meeting tools share: their registrations, argument reading,
// the client check and the scope gate.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "meetings_fixture.h"

namespace {

using meetings_test::card;
using meetings_test::Json;
using meetings_test::World;

// Compares the whole list, so adding, removing or moving a tool fails here until the expectation
// is changed with it.
TEST(meeting_tools, entries_in_order_of_the_module) {
  std::vector<std::string> names;
  for (const auto& entry : mcp_server::meetings::tool_entries()) names.emplace_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"get_meetings", "get_meeting_details",
                                             "get_meeting_summary", "get_meeting_participants",
                                             "get_meeting_transcription", "search_meetings"}));
}

// Arguments are decoded before scopes are checked, so a bad call yields the decoding message even
// for a client with no scopes. It is a tool result marked as an error, not a JSON-RPC error, and
// it leaves no audit entry.
TEST(meeting_tools, arguments_that_do_not_fit_never_reach_the_tool) {
  World world;
  struct Case {
    const char* tool;
    Json arguments;
    const char* names;  // a word the reader's description must hold
  };
  // Covers absent arguments, a missing required field, a wrong type, and numbers that are negative
  // or fractional where a count is expected. The message must name the field, the expected type or
  // the offending value.
  const Case cases[] = {
      {"get_meeting_summary", nullptr, "meeting_id"},
      {"get_meeting_details", Json::object(), "meeting_id"},
      {"get_meeting_participants", {{"meeting_id", 7}}, "string"},
      {"get_meetings", {{"limit", -1}}, "-1"},
      {"get_meetings", {{"limit", 2.5}}, "2.5"},
      {"get_meetings", {{"since", 20260301}}, "string"},
      {"search_meetings", {{"mode", "keyword"}}, "query"},
      {"get_meeting_transcription", {{"meeting_id", "m"}, {"after_seq", "3"}}, "string"},
      {"get_meeting_transcription", {{"meeting_id", "m"}, {"limit", -5}}, "-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    // Even without scopes the decoding answers first.
    const auto answer = world.call(c.tool, c.arguments, std::vector<std::string>{});
    // Uses World::call and inspects the raw result, because the text here is a plain sentence and
    // not the JSON that World::result parses.
    const auto* result = std::get_if<mcp_server::tools::ToolResult>(&answer);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->is_error);
    EXPECT_TRUE(result->text.starts_with("failed to deserialize parameters: ")) << result->text;
    EXPECT_NE(result->text.find(c.names), std::string::npos) << result->text;
  }
  EXPECT_EQ(world.audits(), std::vector<std::string>{});
}

// Scopes are compared exactly: another case or a trailing space does not count. Where a tool needs
// two, as search_meetings does, the answer names only the first one missing, so a client with
// neither is told of meetings:read and learns of transcripts:read once it has that.
TEST(meeting_tools, scope_gate_names_the_first_missing_scope) {
  World world;
  world.add(card("m", "Meeting"));
  struct Case {
    const char* tool;
    Json arguments;
    std::vector<std::string> scopes;
    Json required;  // null: admitted
  };
  const Json id = {{"meeting_id", "m"}};
  // An empty query would be refused, but only after the gate.
  const Json empty_query = {{"query", ""}};
  // The summary and transcription tools need just their own scope; meetings:read neither suffices
  // for them nor is required. The "since" value "never" is no valid date, yet the scope error
  // wins, so the gate runs before the value is interpreted.
  const Case cases[] = {
      {"get_meetings", nullptr, {}, "meetings:read"},
      {"get_meetings", {{"since", "never"}}, {"transcripts:read"}, "meetings:read"},
      {"get_meetings", nullptr, {"Meetings:read"}, "meetings:read"},
      {"get_meetings", nullptr, {"meetings:read "}, "meetings:read"},
      {"get_meetings", nullptr, {"meetings:read"}, nullptr},
      {"search_meetings", empty_query, {}, "meetings:read"},
      {"search_meetings", empty_query, {"transcripts:read"}, "meetings:read"},
      {"search_meetings", empty_query, {"meetings:read"}, "transcripts:read"},
      {"get_meeting_details", id, {"summaries:read"}, "meetings:read"},
      {"get_meeting_details", id, {"meetings:read"}, nullptr},
      {"get_meeting_participants", id, {"summaries:read", "transcripts:read"}, "meetings:read"},
      {"get_meeting_participants", id, {"meetings:read"}, nullptr},
      {"get_meeting_summary", id, {"meetings:read", "transcripts:read"}, "summaries:read"},
      {"get_meeting_summary", id, {"summaries:read"}, nullptr},
      {"get_meeting_transcription", id, {"meetings:read", "summaries:read"}, "transcripts:read"},
      {"get_meeting_transcription", id, {"transcripts:read"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + Json(c.scopes).dump());
    // An empty scope list is passed on as it is; World::call grants the full set only when the
    // argument is nullopt.
    const auto out = world.result(c.tool, c.arguments, c.scopes);
    if (c.required.is_null()) {
      EXPECT_FALSE(out.is_error) << out.object.dump();
      EXPECT_EQ(world.audits(), std::vector<std::string>{std::string(c.tool) + ":ok"});
    } else {
      EXPECT_TRUE(out.is_error);
      EXPECT_EQ(out.object, (Json{{"error", "insufficient_scope"}, {"required", c.required}}));
      // A refusal by the gate is audited, unlike a decoding failure, because by then the client
      // and the tool call are both known.
      EXPECT_EQ(world.audits(),
                std::vector<std::string>{std::string(c.tool) + ":insufficient_scope"});
    }
  }
}

// World::call always supplies a client, so the request is built by hand with a null one.
TEST(meeting_tools, unauthenticated_call_is_a_protocol_error_without_audit) {
  World world;
  world.add(card("m", "Meeting"));
  mcp_server::tools::App app{.desktop = nullptr, .host = world.store.host_ptr(), .version = "t"};
  const mcp_server::tools::Request request{.app = app, .client = nullptr};
  for (const auto& entry : mcp_server::meetings::tool_entries()) {
    SCOPED_TRACE(entry.name);
    // One argument object serves all six tools: it holds the required field of each, so decoding
    // succeeds and the missing client is what gets reported. Fields a tool does not know are
    // ignored.
    const auto answer = entry.call(Json{{"meeting_id", "m"}, {"query", "x"}}, request);
    const auto* rpc = std::get_if<mcp_server::tools::RpcError>(&answer);
    ASSERT_NE(rpc, nullptr);
    // -32603 is JSON-RPC's internal error code. The answer is an RpcError and not a ToolResult,
    // and with no client to attribute the call to, nothing is queued for audit.
    EXPECT_EQ(*rpc, (mcp_server::tools::RpcError{.code = -32603,
                                                 .message = "request was not authenticated"}));
  }
  EXPECT_EQ(world.audits(), std::vector<std::string>{});
}

}  // namespace
