// The core tools get_server_info and get_app_status, with the recording fake
// desktop playing the web interface (answering the state query, or not).
#include "mcp_server/tools/core_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mcp_server/store/audit.h"
#include "mcp_server/tools/meeting_state.h"
#include "support/fake_desktop.h"

namespace mcp_core_tools_test {
namespace {

namespace tools = mcp_server::tools;
namespace fake = platform::desktop::fake;
using nlohmann::json;

// The fixed id "client-c" is the one audited() expects on the entries it takes, so a test that
// reads the audit through audited() has to make its calls with a client built here. The scopes
// keep the order given.
mcp_server::auth::AuthedClient client_with(std::vector<std::string> scopes) {
  return {.id = "client-c", .name = "C", .scopes = std::move(scopes), .user = "alice"};
}

// An answer holding an RpcError makes std::get throw, and text that is no JSON makes the parse
// throw, so either ends the test as failed. Comparing the parsed value leaves key order and
// spacing out of the check; the server info test compares the raw text instead.
json text_of(const tools::Answer& answer) {
  const auto& result = std::get<tools::ToolResult>(answer);
  EXPECT_FALSE(result.content.has_value());  // the text only
  return json::parse(result.text);
}

// The audit entries queued since the last call, as (tool, result) pairs.
std::vector<std::pair<std::string, std::string>> audited() {
  std::vector<std::pair<std::string, std::string>> out;
  // take_all() empties the queue, so a loop that calls audited() after each tool call sees the
  // entries of that call alone. Calling it twice in a row gives an empty list the second time.
  for (const auto& entry : mcp_server::store::pending_audit().take_all()) {
    EXPECT_EQ(entry.client_id, "client-c");
    out.emplace_back(entry.tool, entry.result);
  }
  return out;
}

class CoreTools : public ::testing::Test {
 protected:
  // The audit queue is reached through a free function and outlives a single test, so entries left
  // by an earlier test are dropped here before they could show up in the first audited().
  CoreTools() { (void)mcp_server::store::pending_audit().take_all(); }

  // The page's answer to every state query, emitted while the query waits.
  void answer_queries_with(std::string payload) {
    // The listener belongs to the desktop that is current now, so this has to be called again
    // after a test replaces it. The payload is copied into the lambda, while the desktop for the
    // reply is looked up through the fixture when the query arrives.
    desktop->listen(std::string(tools::query_state_event),
                    [this, payload](const platform::desktop::Event&) {
                      (void)desktop->emit(tools::state_changed_event, payload);
                    });
  }
  // The recorded detail is compared whole, event name and null payload together, so other emits,
  // such as the page's own reply, do not count.
  std::size_t queries_emitted() const {
    std::size_t count = 0;
    for (const auto& op : desktop->operations()) {
      if (op.kind == "emit" && op.detail == "query-meeting-state null") ++count;
    }
    return count;
  }

  // Declared before app because members are initialised in declaration order and app copies this
  // pointer.
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  tools::App app{.desktop = desktop, .host = nullptr, .version = "1.1.76"};
};

// The expected text is compared character for character: keys in sorted order, no spaces, and the
// scopes in the order the client holds them. "meetings:read" stands before "live:read" in the
// cases, so a body that sorted the scopes would fail.
TEST_F(CoreTools, server_info_names_the_version_and_the_tokens_scopes) {
  struct Case {
    std::vector<std::string> scopes;
    json arguments;  // ignored
    std::string text;
  };
  const Case cases[] = {
      {{}, nullptr, R"({"beta":true,"scopes":[],"server":"brisvale","version":"1.1.76"})"},
      {{"meetings:read", "live:read"},
       nullptr,
       R"({"beta":true,"scopes":["meetings:read","live:read"],"server":"brisvale","version":"1.1.76"})"},
      {{"meetings:read", "live:read"},
       {{"anything", 1}, {"scopes", "x"}},
       R"({"beta":true,"scopes":["meetings:read","live:read"],"server":"brisvale","version":"1.1.76"})"},
  };
  // Taken by position, with the name asserted next, so a changed order of the entries stops the
  // test here instead of giving confusing mismatches in the cases. Going through the entry also
  // lets the test pass arguments and see them ignored.
  const tools::ToolEntry entry = tools::core_tool_entries().at(0);
  ASSERT_EQ(entry.name, "get_server_info");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.arguments.dump());
    // The request holds a pointer to the client, so the client needs a name and a lifetime that
    // covers the call.
    const auto client = client_with(c.scopes);
    const tools::Answer answer =
        entry.call(c.arguments, tools::Request{.app = app, .client = &client});
    const auto& result = std::get<tools::ToolResult>(answer);
    EXPECT_FALSE(result.is_error);
    EXPECT_FALSE(result.content.has_value());
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(audited(),
              (std::vector<std::pair<std::string, std::string>>{{"get_server_info", "ok"}}));
  }
  // The app has a working desktop here, so a count of zero shows that the server info is put
  // together without asking the interface.
  EXPECT_EQ(queries_emitted(), 0U);
}

// A null client gives the protocol error -32603, not a tool result with an error flag. The two
// checks after the loop cover both tools: nothing was audited and the interface was not asked.
TEST_F(CoreTools, without_a_client_neither_tool_runs) {
  for (const tools::ToolEntry& entry : tools::core_tool_entries()) {
    SCOPED_TRACE(entry.name);
    const tools::Answer answer = entry.call(nullptr, tools::Request{.app = app, .client = nullptr});
    EXPECT_EQ(std::get<tools::RpcError>(answer),
              (tools::RpcError{.code = -32603, .message = "request was not authenticated"}));
  }
  EXPECT_TRUE(audited().empty());
  EXPECT_EQ(queries_emitted(), 0U);
}

TEST_F(CoreTools, app_status_needs_exactly_live_read) {
  // With a page ready to answer, a call that slipped past the scope check would return a status at
  // once, and the mismatch below would show it.
  answer_queries_with(R"({"active":true,"live":true})");
  for (const std::vector<std::string>& scopes :
       {std::vector<std::string>{}, {"meetings:read"}, {"Live:read"}, {"live:read "}, {"live"}}) {
    SCOPED_TRACE(testing::PrintToString(scopes));
    const auto client = client_with(scopes);
    const tools::Answer answer =
        tools::get_app_status(tools::Request{.app = app, .client = &client});
    EXPECT_EQ(std::get<tools::ToolResult>(answer).to_json(),
              tools::insufficient_scope("live:read").to_json());
    EXPECT_EQ(audited(), (std::vector<std::pair<std::string, std::string>>{
                             {"get_app_status", "insufficient_scope"}}));
  }
  // None of the near misses (other letter case, a trailing space, a shortened name) led to a
  // query, so the scope is checked before the interface is asked.
  EXPECT_EQ(queries_emitted(), 0U);
}

// Shows how the page's fields map to the answer: active to meeting_active, live to recording,
// conversationId to meeting_id. The paused flag depends on pausedAt being present and not null,
// whatever its value: 0 gives true, while null or a missing field gives false. The id passes
// through with its type, so 42 stays a number.
TEST_F(CoreTools, app_status_reads_the_interfaces_answer) {
  struct Case {
    const char* payload;
    json expected;
  };
  const Case cases[] = {
      {R"({"active":true,"live":true,"pausedAt":0,"conversationId":"conv-1"})",
       {{"meeting_active", true}, {"meeting_id", "conv-1"}, {"paused", true}, {"recording", true}}},
      {R"({"active":true,"live":false,"pausedAt":null,"conversationId":42,"other":1})",
       {{"meeting_active", true}, {"meeting_id", 42}, {"paused", false}, {"recording", false}}},
      // Only booleans count as flags; a missing id is null.
      {R"({"active":"true","live":1,"pausedAt":"2026-12-03"})",
       {{"meeting_active", false},
        {"meeting_id", nullptr},
        {"paused", true},
        {"recording", false}}},
      {R"({"conversationId":null})",
       {{"meeting_active", false},
        {"meeting_id", nullptr},
        {"paused", false},
        {"recording", false}}},
      {R"({"conversationId":{"nested":[1]}})",
       {{"meeting_active", false},
        {"meeting_id", {{"nested", {1}}}},
        {"paused", false},
        {"recording", false}}},
      // An answer that is no object gives the defaults.
      {"null",
       {{"meeting_active", false},
        {"meeting_id", nullptr},
        {"paused", false},
        {"recording", false}}},
      {"[true]",
       {{"meeting_active", false},
        {"meeting_id", nullptr},
        {"paused", false},
        {"recording", false}}},
  };
  const auto client = client_with({"live:read"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto page = fake::create({});
    // A fresh desktop for each case, since a listener from the case before would still be
    // registered on the old one and answer with its payload.
    desktop = std::move(page);
    // app holds a pointer of its own. Without this line the tool would query the old desktop while
    // queries_emitted() counted on the new one.
    app.desktop = desktop;
    answer_queries_with(c.payload);
    const tools::Answer answer =
        tools::get_app_status(tools::Request{.app = app, .client = &client});
    EXPECT_FALSE(std::get<tools::ToolResult>(answer).is_error);
    EXPECT_EQ(text_of(answer), c.expected);
    EXPECT_EQ(queries_emitted(), 1U);
    EXPECT_EQ(audited(),
              (std::vector<std::pair<std::string, std::string>>{{"get_app_status", "ok"}}));
  }
}

// Three different causes end in the same JSON and the same audit result "no_answer", so a client
// cannot tell them apart. No case registers a listener, which is all that the silent one needs.
TEST_F(CoreTools, app_status_without_an_answer) {
  const json not_ready = {{"error", "app_not_ready"},
                          {"message", "Brisvale did not answer in time."}};
  const auto client = client_with({"live:read"});
  enum class Silence { no_interface, emit_fails, no_answer };
  struct Case {
    const char* name;
    Silence silence;
  };
  const Case cases[] = {
      {"no web interface", Silence::no_interface},
      {"the emit fails", Silence::emit_fails},
      {"the interface stays silent (a 2 s wait)", Silence::no_answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop = fake::create({});
    app.desktop = desktop;
    // Clears the app's pointer alone; the fixture's desktop stays set.
    if (c.silence == Silence::no_interface) app.desktop = nullptr;
    // Names the operation that follows those already counted: with 0 so far it is operation 1.
    // Working from the count keeps the target right if the setup above records operations of its
    // own.
    if (c.silence == Silence::emit_fails) desktop->fail_call(desktop->operation_count() + 1);
    const tools::Answer answer =
        tools::get_app_status(tools::Request{.app = app, .client = &client});
    // Reported inside the JSON, with the error flag off.
    EXPECT_FALSE(std::get<tools::ToolResult>(answer).is_error);
    EXPECT_EQ(text_of(answer), not_ready);
    EXPECT_EQ(audited(),
              (std::vector<std::pair<std::string, std::string>>{{"get_app_status", "no_answer"}}));
  }
}

}  // namespace
}  // namespace mcp_core_tools_test
