// The stdio bridge's pure parts (the process-mode flag, the reply texts, the
// splitting of answers, the routing headers, how a line is read as a message,
// the started application's environment) and its start-up exits, which need no
// application.
#include "mcp_server/stdio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "mcp_server/stdio/headers.h"
#include "mcp_server/stdio/loop.h"
#include "mcp_server/stdio/messages.h"
#include "mcp_server/stdio/start_app.h"
#include "support/files.h"

namespace {

namespace stdio = mcp_server::stdio;

// The flag has to equal a whole argument, case included, but may stand at any position, even the
// first.
TEST(mcp_stdio, requested_by_the_exact_flag_anywhere) {
  struct Case {
    std::vector<std::string> args;
    bool requested;
  };
  const Case cases[] = {
      {{"brisvale"}, false},
      {{"brisvale", "--mcp-stdio"}, true},
      {{"brisvale", "--autostart", "--mcp-stdio"}, true},
      {{"--mcp-stdio"}, true},
      {{"brisvale", "--mcp-stdio=1"}, false},
      {{"brisvale", "--MCP-STDIO"}, false},
      {{"brisvale", "mcp-stdio"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(stdio::is_requested(c.args), c.requested);
  }
  // Without the flag the call returns something that tests as false, which lets the caller go on
  // with its normal start.
  EXPECT_FALSE(stdio::run_if_requested(std::vector<std::string>{"brisvale"}));
}

// The whole text is compared, so the alphabetical order of the keys and the lack of spaces are
// part of what is fixed here.
TEST(mcp_stdio, error_reply_shape) {
  // The id is passed as JSON text and put in as it is: 7 stays a number, and a string id has to
  // bring its own quotes. The message is plain text and gets escaped, here its quotes and its line
  // feed.
  EXPECT_EQ(stdio::error_reply("7", "no \"luck\"\n"),
            R"({"error":{"code":-32001,"message":"no \"luck\"\n"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(stdio::error_reply(R"("a")", "x"),
            R"({"error":{"code":-32001,"message":"x"},"id":"a","jsonrpc":"2.0"})");
  EXPECT_EQ(stdio::error_reply("null", stdio::refused_text(503, "busy")),
            R"({"error":{"code":-32001,"message":"Brisvale refused (503): busy"},)"
            R"("id":null,"jsonrpc":"2.0"})");
}

// A plain body is at most one message, while an event stream gives one for each event whose data
// is JSON of the right shape.
TEST(mcp_stdio, messages_of_an_answer) {
  struct Case {
    std::string_view name;
    std::string body;
    bool event_stream;
    std::vector<std::string> messages;
  };
  // Blank includes white space outside ASCII, here U+3000. A plain body is trimmed but not
  // checked, so two values in a row stay one message. In a stream the space after the colon is
  // optional and just one is removed: three spaces before {} leave two. The data 42 is valid JSON,
  // yet is dropped like "ping", while objects and arrays are kept. The line feed between joined
  // data lines is still there at this stage.
  const Case cases[] = {
      {"empty JSON body", "", false, {}},
      {"blank JSON body", " \n\t\u3000", false, {}},
      {"JSON body trimmed, whatever it holds", "\n {\"a\":1}\n[2]\n", false, {"{\"a\":1}\n[2]"}},
      {"two events", "data: {\"a\":1}\n\ndata: [2]\n\n", true, {"{\"a\":1}", "[2]"}},
      {"last event without its blank line", "data: {\"a\":1}", true, {"{\"a\":1}"}},
      {"lines joined with a line feed", "data: {\"a\":\r\ndata:1}\r\n\r\n", true, {"{\"a\":\n1}"}},
      {"only one space removed", "data:   {}\n\n", true, {"  {}"}},
      {"data that is not JSON", "data: ping\n\ndata: 42\n\n", true, {}},
      {"other fields ignored",
       "event: message\nid: 3\nretry: 10\n: note\ndata: {}\n\n",
       true,
       {"{}"}},
      {"a field in capitals is not data", "DATA: {}\n\n", true, {}},
      {"JSON taken from an event stream only as events", "{\"a\":1}", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stdio::messages_in(c.body, c.event_stream), c.messages);
  }
}

// The lists are compared in order: method, then name, then protocol version.
TEST(mcp_stdio, routing_headers_of_a_message) {
  using Headers = stdio::HeaderList;
  struct Case {
    std::string message;
    Headers headers;
  };
  // The method decides which parameter gives the name: "name" for tools/call, "uri" for
  // resources/read, "taskId" for tasks/cancel. It is matched by case, so "Tools/Call" gets no
  // name. A name that is empty, not ASCII or has a space at either end is sent in base64, as " x"
  // becomes IHg=. So is one that starts with the marker itself, which a reader would otherwise
  // take for encoded. The version comes from _meta, not from protocolVersion beside it, and values
  // that are not strings are left out.
  const Case cases[] = {
      {"null", {}},
      {R"([{"method":"ping"}])", {}},
      {R"({"id":1,"result":{}})", {}},
      {R"({"method":7})", {}},
      {R"({"method":"ping"})", {{"Mcp-Method", "ping"}}},
      {R"({"method":"tools/call","params":{"name":"search"}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "search"}}},
      {R"({"method":"tools/call","params":{"name":"café"}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "=?base64?Y2Fmw6k=?="}}},
      {R"({"method":"tools/call","params":{"name":" x"}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "=?base64?IHg=?="}}},
      {R"({"method":"tools/call","params":{"name":"x "}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "=?base64?eCA=?="}}},
      {R"({"method":"tools/call","params":{"name":"=?base64?x"}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "=?base64?PT9iYXNlNjQ/eA==?="}}},
      {R"({"method":"tools/call","params":{"name":""}})",
       {{"Mcp-Method", "tools/call"},
        {"Mcp-Name",
         "=?base64?"
         "?="}}},
      {R"({"method":"tools/call","params":{"name":7}})", {{"Mcp-Method", "tools/call"}}},
      {R"({"method":"Tools/Call","params":{"name":"search"}})", {{"Mcp-Method", "Tools/Call"}}},
      {R"({"method":"resources/read","params":{"uri":"brisvale://m/1","name":"no"}})",
       {{"Mcp-Method", "resources/read"}, {"Mcp-Name", "brisvale://m/1"}}},
      {R"({"method":"tasks/cancel","params":{"taskId":"t-1"}})",
       {{"Mcp-Method", "tasks/cancel"}, {"Mcp-Name", "t-1"}}},
      {R"({"method":"prompts/get","params":"name"})", {{"Mcp-Method", "prompts/get"}}},
      {R"({"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       {{"Mcp-Method", "initialize"}}},
      {R"({"method":"initialize","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)"
       R"("2025-11-25"}}})",
       {{"Mcp-Method", "initialize"}, {"MCP-Protocol-Version", "2025-11-25"}}},
      {R"({"method":"tools/call","params":{"name":"a","_meta":{"io.modelcontextprotocol/)"
       R"(protocolVersion":1}}})",
       {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(stdio::standard_headers(nlohmann::json::parse(c.message)), c.headers);
  }
}

// An id that is missing gives no id_json, while an id of null gives the text "null"; a caller can
// tell a notification from a request by that.
TEST(mcp_stdio, a_line_read_as_a_message) {
  struct Case {
    std::string line;
    std::optional<std::string> id;
    bool is_initialize;
  };
  // The id is kept as JSON text, so a string keeps its quotes and an object its structure. The
  // method has to be exactly the string "initialize"; it counts without an id too, but not inside
  // an array. The last case nests 126 arrays in the object, 127 levels in all, and is still read.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", "1", true},
      {R"({"id":"a b","method":"tools/list"})", R"("a b")", false},
      {R"({"id":null,"method":"ping"})", "null", false},
      {R"({"id":{"x":[1]}})", R"({"x":[1]})", false},
      {R"({"method":"initialize"})", std::nullopt, true},
      {R"({"method":"Initialize","id":2})", "2", false},
      {R"({"method":["initialize"],"id":2})", "2", false},
      {R"([{"id":1,"method":"initialize"}])", std::nullopt, false},
      {R"({"id":1,"method":"initialize")", std::nullopt, false},
      {"not json", std::nullopt, false},
      // Nesting beyond the strict reader's limit makes the whole line no JSON,
      // in the id or anywhere else; within it the id is kept as it was.
      {R"({"id":)" + std::string(20'000, '[') + std::string(20'000, ']') + "}", std::nullopt,
       false},
      {R"({"id":1,"method":"initialize","params":)" + std::string(20'000, '[') +
           std::string(20'000, ']') + "}",
       std::nullopt, false},
      {R"({"id":)" + std::string(126, '[') + std::string(126, ']') + R"(,"method":"ping"})",
       std::string(126, '[') + std::string(126, ']'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const stdio::Message message = stdio::read_message(c.line);
    // The line is kept unchanged even when it is no JSON, so it can still be forwarded.
    EXPECT_EQ(message.line, c.line);
    EXPECT_EQ(message.id_json, c.id);
    EXPECT_EQ(message.is_initialize, c.is_initialize);
  }
}

TEST(mcp_stdio, the_started_application_does_not_get_the_token) {
  // Laid out like the process environment, with a null pointer at the end. BRISVALE_MCP_TOKENS
  // starts with the name of the token's variable and has to stay, so the name is compared up to
  // its equals sign.
  const char* entries[] = {"PATH=/usr/bin", "BRISVALE_MCP_TOKEN=secret", "BRISVALE_MCP_TOKENS=x",
                           "HOME=/home/u", nullptr};
  // The cast just fits the parameter's type. The entries are string literals, so the function must
  // not write to them.
  EXPECT_EQ(stdio::app_environment(const_cast<char* const*>(entries)),
            (std::vector<std::string>{"PATH=/usr/bin", "BRISVALE_MCP_TOKENS=x", "HOME=/home/u"}));
}

TEST(mcp_stdio, a_started_program_runs_detached_with_the_given_environment) {
  test_support::TempDir dir{"bv-stdio-start"};
  const std::filesystem::path script = dir.file("app.sh");
  const std::filesystem::path seen = dir.file("seen.txt");
  // The script writes to a temporary name and then renames it within the same folder. The wait
  // below looks just for the final name, so it cannot find a half-written file.
  test_support::write_file(script, "#!/bin/sh\nenv > '" + seen.string() + ".tmp'\nmv '" +
                                       seen.string() + ".tmp' '" + seen.string() + "'\n");
  // The file must be executable to be started through its #! line.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(stdio::start_detached(script, {"A=1", "B=two words"}).has_value());
  // The program is not waited for: its file appears once it has run.
  for (int i = 0; i < 6000 && !std::filesystem::exists(seen); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string env = test_support::read_file(seen);
  EXPECT_NE(env.find("A=1\n"), std::string::npos) << env;
  EXPECT_NE(env.find("B=two words\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("BRISVALE_MCP_TOKEN"), std::string::npos) << env;

  // A program that does not exist is reported by the call itself, although one that starts is not
  // waited for.
  const stdio::Started missing = stdio::start_detached(dir.file("absent"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, stdio::IoError::Kind::not_found);
}

struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs the whole bridge on string streams and returns its exit code with both outputs. A launch is
// counted when the caller passes a counter, and starts nothing. The limit of 0 ms keeps a test
// that does launch from a long wait for an application that will not come.
Outcome run(const std::string& input, const core::env::Env& env, int* launches = nullptr) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = stdio::proxy(in, out, err, env,
                                {.start_app = [launches]() -> stdio::Started {
                                   if (launches != nullptr) ++*launches;
                                   return {};
                                 },
                                 .poll_interval = std::chrono::milliseconds(1),
                                 .poll_limit = std::chrono::milliseconds(0)});
  return {code, out.str(), err.str()};
}

// The input holds a request that would call for a reply, so an empty output shows that the bridge
// gave up before handling it.
TEST(mcp_stdio, start_up_exits_before_any_input_is_read) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                              "\n";
  const std::string no_token =
      "brisvale-mcp: set BRISVALE_MCP_TOKEN to the token from Brisvale Settings\n";
  struct Case {
    std::string_view name;
    core::env::FakeEnv env;
    int code;
    std::string err;
  };
  // A token that is not valid UTF-8 is treated like a missing one, with the same text and exit
  // code 2. When the data folder variable is missing as well, the token is still what the user is
  // told about.
  const Case cases[] = {
      {"no token", {{"XDG_DATA_HOME", "/nonexistent"}}, 2, no_token},
      {"token not UTF-8",
       {{"BRISVALE_MCP_TOKEN", "\xff\xfe"}, {"XDG_DATA_HOME", "/nonexistent"}},
       2,
       no_token},
      {"no token and no data folder variable", {}, 2, no_token},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int launches = 0;
    const Outcome r = run(request, c.env, &launches);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(launches, 0);
  }
}

// The application is reached for when there is a message, not at start-up. Nothing listens under
// /nonexistent, so a message that got through would show as a launch or as output.
TEST(mcp_stdio, input_without_messages_ends_without_reaching_the_application) {
  // An empty token is accepted (the server refuses it).
  const core::env::FakeEnv env{{"BRISVALE_MCP_TOKEN", ""}, {"XDG_DATA_HOME", "/nonexistent"}};
  // White space is skipped, including CRLF ends and U+3000 (e3 80 80). In the last input the line
  // after the invalid one is a proper message, and it must have no effect either. All of these are
  // a normal end with code 0 and no diagnostics.
  for (const std::string input : {"", "\n", "  \r\n\t\n", "\xe3\x80\x80\n",
                                  // A line that is not UTF-8 ends the input there.
                                  "\xff{\"id\":1}\n{\"id\":2}\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    int launches = 0;
    const Outcome r = run(input, env, &launches);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(launches, 0);
  }
}

}  // namespace
