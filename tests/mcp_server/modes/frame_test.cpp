// What every mode tool does before its work: the client, the scope gate and the
// reading of its arguments.
#include <string>

#include "modes_fixture.h"

namespace modes_test {
namespace {

// Each test runs the mode tools through the same table of tool, required scope and arguments, so
// the rules that come before a tool's own work are checked for every one of them. The checks tell
// three refusals apart: a missing scope is a tool error and is audited, a missing client is a
// protocol error, and arguments that cannot be decoded are a plain-text tool error; the last two
// leave no audit entry.
struct ToolCase {
  std::string_view tool;
  std::string_view scope;
  json arguments;  // decodable arguments
};

// The order matters: every_tool_is_listed_once compares these names with tool_entries() position
// by position, so a new tool needs its row at the same place.
const ToolCase all_tools[] = {
    {"list_modes", "modes:read", nullptr},
    {"get_mode", "modes:read", {{"mode_id", "general"}}},
    {"read_mode_file", "modes:read", {{"file_id", "f"}}},
    {"create_mode", "modes:write", {{"name", ""}, {"prompt", ""}}},
    {"update_mode", "modes:write", {{"mode_id", "general"}, {"name", ""}}},
    {"delete_mode", "modes:write", {{"mode_id", "general"}}},
    {"create_mode_note",
     "modes:write",
     {{"mode_id", "general"}, {"filename", ""}, {"content", ""}}},
    {"set_meeting_mode", "modes:write", {{"mode_id", "general"}}},
};

using ModeFrameTest = ModesToolTest;

TEST_F(ModeFrameTest, every_tool_is_listed_once) {
  std::vector<std::string> names;
  for (const auto& entry : mcp_server::modes::tool_entries()) names.emplace_back(entry.name);
  std::vector<std::string> expected;
  for (const ToolCase& c : all_tools) expected.emplace_back(c.tool);
  EXPECT_EQ(names, expected);
}

TEST_F(ModeFrameTest, a_client_without_the_scope_is_refused_before_the_parameter_checks) {
  for (const ToolCase& c : all_tools) {
    SCOPED_TRACE(c.tool);
    // Holding the other mode scope does not help.
    const mcp_server::auth::AuthedClient other{
        .id = client_.id,
        .name = "Other",
        .scopes = {c.scope == "modes:read" ? "modes:write" : "modes:read",
                   std::string(c.scope) + " "}};
    const Outcome out = call(c.tool, c.arguments, &other);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.object, json({{"error", "insufficient_scope"}, {"required", c.scope}}));
    // audits() returns what was queued since the last look, so each round sees only its own entry.
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(c.tool) + ":insufficient_scope"});
  }
  EXPECT_TRUE(emitted("modes:changed").empty());
  EXPECT_TRUE(emitted("mcp:set-meeting-mode").empty());
}

TEST_F(ModeFrameTest, a_request_without_a_client_is_a_protocol_error_without_audit) {
  for (const ToolCase& c : all_tools) {
    SCOPED_TRACE(c.tool);
    const Outcome out = call_without_client(c.tool, c.arguments);
    EXPECT_TRUE(out.rpc_error);
    EXPECT_EQ(out.rpc_code, mcp_server::tools::internal_error_code);
    EXPECT_EQ(out.text, "request was not authenticated");
    EXPECT_TRUE(audits().empty());
  }
}

TEST_F(ModeFrameTest, arguments_that_do_not_fit_the_record_never_reach_the_tool) {
  struct Case {
    std::string_view tool;
    json arguments;
  };
  // The failures covered are no arguments at all, a wrong type, a missing required field and null
  // or an array where a string is needed.
  const Case cases[] = {
      {"get_mode", nullptr},
      {"get_mode", {{"mode_id", 7}}},
      {"read_mode_file", {{"mode_id", "general"}}},
      {"create_mode", {{"name", "A"}}},
      {"update_mode", {{"name", "A"}}},
      {"create_mode_note", {{"mode_id", "general"}, {"filename", "a"}, {"content", nullptr}}},
      {"set_meeting_mode", {{"mode_id", json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    const Outcome out = call(c.tool, c.arguments);
    EXPECT_TRUE(out.is_error);
    EXPECT_TRUE(out.text.starts_with("failed to deserialize parameters: ")) << out.text;
    EXPECT_TRUE(audits().empty());
  }
  EXPECT_TRUE(emitted("mcp:set-meeting-mode").empty());
}

}  // namespace
}  // namespace modes_test
