#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "router_fixture.h"
#include "runtime/dev_commands.h"
#include "runtime/router.h"

namespace {

using router_test::call;
using router_test::FakeReply;

TEST(app_commands, answer_through_the_application_handler) {
  struct Case {
    std::string name;
    platform::desktop::Invocation invocation;
    bool handled;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"the version", call("get_app_version"), true, {"json \"" BRISVALE_VERSION "\""}},
      {"the version from an in-app browser tab",
       call("get_app_version", "{}", "main", "lumivar-web-tab-2"),
       true,
       {"reject Not allowed from a web page."}},
      {"no crash-reporting configuration", call("get_crash_reporting_config"), true, {"json null"}},
      {"the transport probe, as raw bytes",
       call("probe_ipc_transport"),
       true,
       {"bytes 4096: 0000000000000000"}},
      {"a page's log line", call("dev_log", R"({"line":"hello"})"), true, {"json null"}},
      {"a log line that is not text",
       call("dev_log", R"({"line":5})"),
       true,
       {"reject invalid args `line` for command `dev_log`: invalid type: integer `5`, expected "
        "a string"}},
      {"a wrongly cased name", call("Get_app_version"), false, {}},
  };
  auto handler = runtime::router::make_invoke_handler({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = std::make_shared<FakeReply>();
    platform::desktop::Invocation invocation = c.invocation;
    EXPECT_EQ(handler(std::move(invocation), reply), c.handled);
    EXPECT_EQ(reply->answers(), c.answers);
  }
}

TEST(app_commands, the_probe_is_4096_zero_bytes) {
  auto handler = runtime::router::make_invoke_handler({});
  auto reply = std::make_shared<FakeReply>();
  ASSERT_TRUE(handler(call("probe_ipc_transport"), reply));
  EXPECT_EQ(reply->body(), std::vector<std::uint8_t>(4096, 0));
}

TEST(app_commands, dev_log_keeps_1000_characters_on_one_line) {
  std::string e_acute_1500;
  std::string e_acute_1000;
  for (int i = 0; i < 1500; ++i) e_acute_1500 += "\xC3\xA9";
  for (int i = 0; i < 1000; ++i) e_acute_1000 += "\xC3\xA9";
  struct Case {
    std::string name;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"short", "ui ready", "ui ready"},
      {"line breaks", "a\nb\r\nc", "a b  c"},
      {"1500 ASCII characters", std::string(1500, 'x'), std::string(1000, 'x')},
      {"exactly 1000", std::string(1000, 'y'), std::string(1000, 'y')},
      {"characters, not bytes", e_acute_1500, e_acute_1000},
      {"a tab and a NUL are left to the logger", std::string("a\tb\0c", 5),
       std::string("a\tb\0c", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime::dev_commands::dev_log_message(c.line), c.message);
  }
}

}  // namespace
