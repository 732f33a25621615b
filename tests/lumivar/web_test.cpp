#include "lumivar/web.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::desktop::Invocation;
using platform::desktop::Reply;

class RecordingReply final : public Reply {
 public:
  void json(std::string json_text) override { answers.push_back("json " + json_text); }
  void bytes(std::vector<std::uint8_t> body) override {
    answers.push_back("bytes " + std::to_string(body.size()));
  }
  void reject(std::string text) override { answers.push_back("reject " + text); }
  std::vector<std::string> answers;
};

TEST(deny_browser_pages, refuses_the_in_app_browser_by_webview_or_window_label) {
  struct Case {
    std::string webview;
    std::string window;
    bool refused;
  };
  const Case cases[] = {
      {"lumivar-web-tab-3", "lumivar-web", true},
      // The browser's own labels: a tab in the host window, a pop-up window, and
      // any other web view placed inside the host window.
      {"lumivar-web-tab-1", "lumivar-web-host", true},
      {"lumivar-web-popup-2", "lumivar-web-popup-2", true},
      {"inspector", "lumivar-web-host", true},
      {"lumivar-web-tab-3", "main", true},  // a tab webview inside another window
      {"browser-view", "lumivar-web-window", true},
      {"lumivar-web", "", true},
      {"main", "main", false},
      {"summary", "summary", false},
      {"Lumivar-web", "LUMIVAR-WEB", false},  // labels are compared exactly
      {"lumivar-we", "lumivar-wen", false},
      {"x-lumivar-web", "main", false},  // a prefix, not a substring
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.webview + " in " + c.window);
    EXPECT_EQ(lumivar::web::is_browser_page(c.webview, c.window), c.refused);

    std::vector<std::string> reached;
    auto guarded = lumivar::web::deny_browser_pages(
        [&reached](Invocation&& call, std::shared_ptr<Reply> reply) {
          reached.push_back(call.command + " " + std::get<std::string>(call.payload));
          reply->json("\"1.1.76\"");
          return call.command != "no_such_command";
        });
    auto reply = std::make_shared<RecordingReply>();
    const bool handled = guarded(Invocation{.command = "get_app_version",
                                            .payload = std::string("{}"),
                                            .webview_label = c.webview,
                                            .window_label = c.window},
                                 reply);
    EXPECT_TRUE(handled);
    if (c.refused) {
      EXPECT_EQ(reached, std::vector<std::string>{});
      EXPECT_EQ(reply->answers, std::vector<std::string>{"reject Not allowed from a web page."});
    } else {
      EXPECT_EQ(reached, std::vector<std::string>{"get_app_version {}"});
      EXPECT_EQ(reply->answers, std::vector<std::string>{"json \"1.1.76\""});
    }
  }
}

TEST(deny_browser_pages, refuses_before_looking_at_the_command) {
  struct Case {
    std::string command;
    std::string window;
    bool handled;
    std::optional<std::string> rejection;
  };
  const Case cases[] = {
      // Refused although no such command exists: the name is never looked at.
      {"no_such_command", "lumivar-web", true, "Not allowed from a web page."},
      // Elsewhere an unknown command is the inner handler's "not handled".
      {"no_such_command", "main", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " in " + c.window);
    auto guarded = lumivar::web::deny_browser_pages([](Invocation&& call, std::shared_ptr<Reply>) {
      return call.command != "no_such_command";
    });
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_EQ(guarded(Invocation{.command = c.command,
                                 .payload = std::string("{}"),
                                 .webview_label = c.window,
                                 .window_label = c.window},
                      reply),
              c.handled);
    if (c.rejection) {
      EXPECT_EQ(reply->answers, std::vector<std::string>{"reject " + *c.rejection});
    } else {
      EXPECT_EQ(reply->answers, std::vector<std::string>{});
    }
  }
}

}  // namespace
