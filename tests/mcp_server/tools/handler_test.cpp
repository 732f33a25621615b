// The per-session MCP handler: the server description, the tool list, the
// routing of tool calls to their bodies and the answers it gives back.
#include "mcp_server/tools/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "mcp_server/store/audit.h"
#include "mcp_server/tools/bodies.h"
#include "mcp_server/tools/catalogue.h"

namespace mcp_handler_test {
namespace {

namespace tools = mcp_server::tools;
using nlohmann::json;
using Handled = std::variant<json, tools::RpcError>;

// Holds "modes:read" and not "modes:write", which the scope gate test relies on. The routing test
// compares its address, so it has to be one object with a fixed place.
const mcp_server::auth::AuthedClient caller{
    .id = "client-h", .name = "H", .scopes = {"modes:read"}, .user = "alice"};

// One call a stub body received.
struct Seen {
  std::string tool;
  json arguments;
  // Kept as a pointer on purpose: the routing test checks that the body received the very client
  // object given to the handler.
  const mcp_server::auth::AuthedClient* client = nullptr;
  // Copied out of the request's app, as proof that the app given to create() is the one the bodies
  // see.
  std::string version;
};

// Bodies that note each call and answer the tool's name as their JSON text.
class Stubs {
 public:
  // The lambda keeps a pointer to this object and a view of the name. The object must therefore
  // outlive the handler's calls, which the tests ensure by declaring the stubs first, and the name
  // must have lasting storage, as string literals do.
  tools::ToolEntry entry(std::string_view name) {
    return tools::ToolEntry{
        name, [this, name](const json& arguments, const tools::Request& request) -> tools::Answer {
          // Guards the list against a seen() that runs at the same time as a call.
          const std::lock_guard lock(mutex_);
          seen_.push_back(Seen{std::string(name), arguments, request.client, request.app.version});
          // Converting to std::string makes the result a JSON string, so the text is the name in
          // quotes. The routing test rebuilds this result to check which body answered.
          return tools::json_result(std::string(name));
        }};
  }
  // Gives one body per catalogue tool, in the catalogue's own order, and leaves the sorting to the
  // handler.
  std::vector<tools::ToolEntry> for_whole_catalogue() {
    std::vector<tools::ToolEntry> entries;
    for (const auto& info : tools::catalogue::all()) entries.push_back(entry(info.name));
    return entries;
  }
  // Returns a copy, so a test can go through the calls after the lock has been released.
  std::vector<Seen> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// For an error it notes a failure and returns null instead of throwing, so the test goes on and
// its later comparisons still report what they find.
json result_of(const Handled& handled) {
  EXPECT_TRUE(std::holds_alternative<json>(handled));
  return std::holds_alternative<json>(handled) ? std::get<json>(handled) : json();
}

std::vector<std::string> listed_names(const tools::BrisvaleMcp& handler, const json& params) {
  const json result = result_of(handler.handle("tools/list", params, &caller));
  EXPECT_EQ(result.size(), 1U) << result.dump();  // "tools" only: no next cursor
  std::vector<std::string> names;
  for (const json& tool : result.at("tools")) names.push_back(tool.at("name"));
  return names;
}

// The tools capability is announced even though the handler was created without any bodies. The
// version comes from the app, not from a constant in the handler.
TEST(mcp_handler, server_description) {
  const auto handler = tools::BrisvaleMcp::create(tools::App{.version = "1.1.76"}, {});
  EXPECT_EQ(handler->get_info(),
            (json{{"capabilities", {{"tools", json::object()}}},
                  {"instructions", tools::instructions},
                  {"serverInfo", {{"name", "brisvale"}, {"version", "1.1.76"}}}}));
  // The length fixes the whole text in a rough way, so an edit to the instructions that changes
  // their length needs a new number here.
  EXPECT_EQ(tools::instructions.size(), 391U);
  EXPECT_TRUE(tools::instructions.ends_with("stop when meeting_state is \"ended\"."));
}

// The params have no effect on the list: a cursor such as "abc" and even null params give the same
// full page, never an error or a later part.
TEST(mcp_handler, tools_list_is_sorted_by_name_in_one_page) {
  Stubs stubs;
  const auto handler =
      tools::BrisvaleMcp::create(tools::App{.version = "1.0.0"}, stubs.for_whole_catalogue());
  std::vector<std::string> expected;
  for (const auto& info : tools::catalogue::all()) expected.emplace_back(info.name);
  std::ranges::sort(expected);
  for (const json& params : {json::object(), json{{"cursor", "abc"}}, json(nullptr)}) {
    SCOPED_TRACE(params.dump());
    const std::vector<std::string> names = listed_names(*handler, params);
    EXPECT_EQ(names, expected);
  }
  const std::vector<std::string> names = listed_names(*handler, json::object());
  // front() and back() are not allowed on an empty vector, so this has to end the test first.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "attach_file_to_mode");
  EXPECT_EQ(names.back(), "wait_for_transcript");
  // The two names share "get_meeting" and differ at the next character, "_" against "s". In byte
  // order the underscore comes first, so the longer name precedes the shorter one.
  EXPECT_LT(std::ranges::find(names, "get_meeting_details"),
            std::ranges::find(names, "get_meetings"));
  // Each entry is the catalogue's listed form.
  const json listed = result_of(handler->handle("tools/list", json::object(), &caller));
  // The loop needs the named variable above. Ranging over at("tools") of a temporary could leave
  // the loop reading an object already destroyed.
  for (const json& tool : listed.at("tools")) {
    EXPECT_EQ(tool, tools::catalogue::find(tool.at("name").get<std::string>())->listed);
  }
}

// The handler keeps the overlap of the two sets. A body without a catalogue entry is dropped
// without an error when the handler is created, and a catalogue tool without a body is not listed.
TEST(mcp_handler, only_tools_with_a_body_and_a_catalogue_entry_are_registered) {
  Stubs stubs;
  const auto handler = tools::BrisvaleMcp::create(
      tools::App{.version = "1.0.0"},
      std::vector<tools::ToolEntry>{stubs.entry("list_modes"), stubs.entry("no_such_tool"),
                                    stubs.entry("get_mode")});
  EXPECT_EQ(listed_names(*handler, json::object()),
            (std::vector<std::string>{"get_mode", "list_modes"}));
  EXPECT_EQ(handler->get_tool("get_mode"), tools::catalogue::find("get_mode")->listed);
  // In the catalogue without a body, or with a body but no catalogue entry.
  for (const char* name : {"get_meetings", "no_such_tool", "Get_mode", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(handler->get_tool(name).has_value());
    const Handled called = handler->handle("tools/call", {{"name", name}}, &caller);
    // One message for both causes, so a client cannot tell a tool without a body from a name that
    // does not exist. Names are compared with letter case.
    EXPECT_EQ(std::get<tools::RpcError>(called),
              (tools::RpcError{.code = -32602, .message = "tool not found"}));
  }
  // A stub body for "no_such_tool" does exist, so an empty list shows that calling it never
  // reached that body.
  EXPECT_TRUE(stubs.seen().empty());
}

// Two separate stub objects are needed, since the name alone would not show which of the bodies
// ran. The replaced name still appears once in the list.
TEST(mcp_handler, a_later_body_for_the_same_name_replaces_the_earlier) {
  Stubs first;
  Stubs second;
  const auto handler = tools::BrisvaleMcp::create(
      tools::App{.version = "1.0.0"},
      std::vector<tools::ToolEntry>{first.entry("list_modes"), second.entry("list_modes")});
  EXPECT_EQ(listed_names(*handler, json::object()), (std::vector<std::string>{"list_modes"}));
  (void)handler->handle("tools/call", {{"name", "list_modes"}}, &caller);
  EXPECT_TRUE(first.seen().empty());
  EXPECT_EQ(second.seen().size(), 1U);
}

// Missing arguments and null arguments both reach the body as null, while an empty object stays an
// empty object. A request that is refused for its shape or its name answers with -32602 and runs
// no body.
TEST(mcp_handler, tools_call_routes_to_the_named_body) {
  Stubs stubs;
  const auto handler =
      tools::BrisvaleMcp::create(tools::App{.version = "2.0.1"}, stubs.for_whole_catalogue());
  struct Case {
    const char* name;
    json params;
    std::optional<tools::RpcError> refused;  // none: the body runs
    json arguments;                          // what the body gets
  };
  // Shared by three cases: no name, a name that is no text, and params that are not an object and
  // so cannot hold a name.
  const tools::RpcError bad_name{.code = -32602, .message = "invalid params: missing tool name"};
  const Case cases[] = {
      {"arguments given",
       {{"name", "get_mode"}, {"arguments", {{"mode_id", "m"}}}},
       std::nullopt,
       {{"mode_id", "m"}}},
      {"no arguments", {{"name", "get_mode"}}, std::nullopt, nullptr},
      {"null arguments", {{"name", "get_mode"}, {"arguments", nullptr}}, std::nullopt, nullptr},
      {"empty arguments",
       {{"name", "list_modes"}, {"arguments", json::object()}},
       std::nullopt,
       json::object()},
      {"arguments not an object",
       {{"name", "get_mode"}, {"arguments", {1, 2}}},
       tools::RpcError{.code = -32602, .message = "invalid params: arguments must be an object"},
       nullptr},
      {"unknown name",
       {{"name", "get_mode_x"}},
       tools::RpcError{-32602, "tool not found"},
       nullptr},
      {"no name", {{"arguments", json::object()}}, bad_name, nullptr},
      {"a name that is no text", {{"name", 7}}, bad_name, nullptr},
      {"params not an object", json::array(), bad_name, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stubs collect calls over all the cases, so each case measures against the count before
    // its own call: one more if the body ran, the same if it was refused.
    const std::size_t before = stubs.seen().size();
    const Handled handled = handler->handle("tools/call", c.params, &caller);
    if (c.refused.has_value()) {
      ASSERT_TRUE(std::holds_alternative<tools::RpcError>(handled));
      EXPECT_EQ(std::get<tools::RpcError>(handled), *c.refused);
      EXPECT_EQ(stubs.seen().size(), before);
      continue;
    }
    // Reading the name is fine at this point, because the cases without a usable one were handled
    // above.
    const std::string tool = c.params.at("name");
    EXPECT_EQ(result_of(handled), tools::json_result(tool).to_json());
    const std::vector<Seen> seen = stubs.seen();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().tool, tool);
    EXPECT_EQ(seen.back().arguments, c.arguments);
    EXPECT_EQ(seen.back().client, &caller);
    EXPECT_EQ(seen.back().version, "2.0.1");
  }
}

// The two kinds of failure take different paths. An RpcError from the body becomes the handler's
// error, while a failed ToolResult is still a normal JSON result, with isError set to true inside.
TEST(mcp_handler, a_body_error_is_the_calls_error) {
  const auto handler = tools::BrisvaleMcp::create(
      tools::App{.version = "1.0.0"},
      std::vector<tools::ToolEntry>{
          {"list_modes", [](const json&, const tools::Request& request) -> tools::Answer {
             auto client = tools::client_of(request);
             // Returns the protocol error unchanged, so the handler has to pass on its code and
             // message as they are.
             if (!client) return client.error();
             return tools::fail("failed", "Brisvale could not read the modes.");
           }}});
  const Handled without_client = handler->handle("tools/call", {{"name", "list_modes"}}, nullptr);
  EXPECT_EQ(std::get<tools::RpcError>(without_client),
            (tools::RpcError{.code = -32603, .message = "request was not authenticated"}));
  EXPECT_EQ(result_of(handler->handle("tools/call", {{"name", "list_modes"}}, &caller)),
            tools::fail("failed", "Brisvale could not read the modes.").to_json());
}

// A file tool's record and a body that checks its scope first, as the mode tools do.
struct FileArgs {
  // Declared first, so this is the field named when a call brings no arguments at all.
  std::string mode_id;
  std::string path;
};
constexpr auto json_record(core::json::Tag<FileArgs>) {
  using core::json::field;
  return core::json::record<FileArgs>("FileArgs", {.deny_unknown_fields = false},
                                      field<&FileArgs::mode_id>("mode_id"),
                                      field<&FileArgs::path>("path"));
}

tools::Answer attach(const FileArgs&, const tools::Request& request) {
  // Taken before the checks so that the time recorded with a refusal covers the whole body.
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  // An optional that holds a value is a refusal to be returned as it is; the gate has already
  // written its audit entry.
  if (auto refused = tools::scope_gate(*client, "attach_file_to_mode", {"modes:write"}, start)) {
    return *refused;
  }
  return tools::json_result("attached");
}

// tools::body reads the arguments before it calls attach, and the scope check sits inside attach.
// A client without the scope is therefore told first about arguments that do not fit.
TEST(mcp_handler, arguments_that_do_not_fit_answer_before_the_scope_gate) {
  const auto handler = tools::BrisvaleMcp::create(
      tools::App{.version = "1.0.0"},
      std::vector<tools::ToolEntry>{{"attach_file_to_mode", tools::body(&attach)}});
  (void)mcp_server::store::pending_audit().take_all();
  // The caller lacks "modes:write".
  const json refused =
      result_of(handler->handle("tools/call", {{"name", "attach_file_to_mode"}}, &caller));
  EXPECT_EQ(refused,
            tools::argument_failure("failed to deserialize parameters: missing field `mode_id`")
                .to_json());
  // The body never ran, so no entry was made. Taking the entries here also empties the queue,
  // which means that the single entry counted at the end comes from the second call.
  EXPECT_TRUE(mcp_server::store::pending_audit().take_all().empty());
  // Fitting arguments reach the gate, which records the refusal.
  const json gated = result_of(handler->handle(
      "tools/call",
      {{"name", "attach_file_to_mode"}, {"arguments", {{"mode_id", "m"}, {"path", "/p"}}}},
      &caller));
  // The same caller and tool as before, now with both fields, so the answer changes from the
  // argument failure to the missing scope.
  EXPECT_EQ(gated, tools::insufficient_scope("modes:write").to_json());
  EXPECT_EQ(mcp_server::store::pending_audit().take_all().size(), 1U);
}

// A ping is answered with an empty object. Method names are compared whole and with letter case,
// so "tools/List" is as unknown as the empty name and gives -32601.
TEST(mcp_handler, other_methods) {
  const auto handler = tools::BrisvaleMcp::create(tools::App{.version = "1.0.0"}, {});
  EXPECT_EQ(result_of(handler->handle("ping", json::object(), &caller)), json::object());
  for (const char* method : {"resources/list", "prompts/list", "tools/List", ""}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(std::get<tools::RpcError>(handler->handle(method, json::object(), &caller)),
              (tools::RpcError{.code = -32601, .message = "Method not found"}));
  }
}

TEST(mcp_handler, the_bodies_and_the_catalogue_name_the_same_tools) {
  const std::vector<tools::ToolEntry> entries = tools::all_tool_entries();
  // The entries are passed as a copy, because the loop below still goes through them.
  const auto handler = tools::BrisvaleMcp::create(tools::App{.version = "1.0.0"}, entries);
  std::set<std::string_view> bodies;
  for (const tools::ToolEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    // insert() reports false for a name already present. The handler itself would not complain
    // about a duplicate: the later body would just replace the earlier one.
    EXPECT_TRUE(bodies.insert(entry.name).second) << "two bodies";
    EXPECT_NE(tools::catalogue::find(entry.name), nullptr);
  }
  // Every tool a client can list can be called.
  for (const auto& info : tools::catalogue::all()) {
    SCOPED_TRACE(info.name);
    // This is the other direction of the check above: there each body needs a catalogue entry,
    // here each catalogue entry needs a body. Adding a tool on one side alone fails one of the two
    // loops.
    EXPECT_TRUE(bodies.contains(info.name));
    EXPECT_TRUE(handler->get_tool(info.name).has_value());
  }
}

}  // namespace
}  // namespace mcp_handler_test
