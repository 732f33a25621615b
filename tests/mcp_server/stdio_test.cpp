#include "mcp_server/stdio.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/env.h"

namespace {

const std::string not_open =
    "Brisvale did not open the AI connection. Check that Brisvale is open, you are signed in, "
    "and AI assistants (MCP) is on in Settings.";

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
    EXPECT_EQ(mcp_server::stdio::is_requested(c.args), c.requested);
  }
  EXPECT_FALSE(mcp_server::stdio::run_if_requested(std::vector<std::string>{"brisvale"}));
}

TEST(mcp_stdio, error_reply_shape) {
  EXPECT_EQ(mcp_server::stdio::error_reply("7", "no \"luck\""),
            R"({"error":{"code":-32001,"message":"no \"luck\""},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(mcp_server::stdio::error_reply(R"("a")", "x"),
            R"({"error":{"code":-32001,"message":"x"},"id":"a","jsonrpc":"2.0"})");
}

struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

Outcome run(const std::string& input, const core::env::Env& env) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = mcp_server::stdio::proxy(in, out, err, env);
  return {code, out.str(), err.str()};
}

TEST(mcp_stdio, without_a_token_the_bridge_ends_with_2_before_reading) {
  for (const char* value : std::vector<const char*>{nullptr, "\xff\xfe"}) {
    core::env::FakeEnv env;
    if (value != nullptr) env.set("BRISVALE_MCP_TOKEN", value);
    const Outcome r = run(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                          "\n",
                          env);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brisvale-mcp: set BRISVALE_MCP_TOKEN to the token from Brisvale Settings\n");
  }
}

TEST(mcp_stdio, without_the_application_every_request_is_told_so) {
  core::env::FakeEnv env{{"BRISVALE_MCP_TOKEN", ""}};  // an empty token is accepted
  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                            "\n"
                            "   \n"
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                            "\n"
                            R"({"jsonrpc":"2.0","id":"req-2","method":"tools/list"})"
                            "\r\n"
                            R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
                            "\n"
                            "not json\n"
                            R"([{"jsonrpc":"2.0","id":3,"method":"ping"}])"
                            "\n";
  const Outcome r = run(input, env);
  EXPECT_EQ(r.code, 0);
  const std::string reply1 = mcp_server::stdio::error_reply("1", not_open);
  const std::string reply2 = mcp_server::stdio::error_reply(R"("req-2")", not_open);
  const std::string reply3 = mcp_server::stdio::error_reply("null", not_open);
  EXPECT_EQ(r.out, reply1 + "\n" + reply2 + "\n" + reply3 + "\n");
  // One diagnostic line per message forwarded (blank lines are not messages).
  std::size_t lines = 0;
  for (const char c : r.err) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 6u);
  EXPECT_TRUE(r.err.starts_with("brisvale-mcp: ")) << r.err;
}

TEST(mcp_stdio, a_line_that_is_not_utf8_ends_the_input) {
  core::env::FakeEnv env{{"BRISVALE_MCP_TOKEN", "t"}};
  const Outcome r = run("{\"id\":1,\"x\":\"\xff\"}\n{\"id\":2}\n", env);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
