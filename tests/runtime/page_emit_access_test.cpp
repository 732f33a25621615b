// Page emits and listens go through the application's table like every command:
// the router's browser guard and the grants check ("core:event") decide who may
// emit and who may listen. Runs the real table and the real grants on the fake
// desktop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumivar/web.h"
#include "platform/desktop/desktop.h"
#include "runtime/real_table_fixture.h"
#include "support/fake_desktop.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;

class PageEmitAccessTest : public runtime_test::RealTableTest {
 protected:
  void SetUp() override {
    open_windows({"main", "mcp-notice", "capture-overlay", "lumivar-web-tab-1"}, false);
    desktop_->listen_all([this](const pd::Event& e) { heard_.push_back(e.source_webview); });
  }

  std::string emit_from(const std::string& page, const std::string& command,
                        const std::string& body) {
    return call(page, command, body);
  }

  std::vector<std::string> heard_;
};

TEST_F(PageEmitAccessTest, only_pages_with_the_event_grant_emit) {
  ASSERT_EQ(call("main", "plugin:event|listen", R"({"event":"note"})"), "null");
  struct Case {
    std::string page;
    std::string answer;
  };
  const Case cases[] = {
      {"main", "null"},
      {"mcp-notice", "null"},
      // A capture overlay holds no grant.
      {"capture-overlay", "Command plugin:event|emit not allowed by ACL"},
      // The in-app browser is refused before any check.
      {"lumivar-web-tab-1", std::string(lumivar::web::not_allowed_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(emit_from(c.page, "plugin:event|emit", R"({"event":"note","payload":1})"), c.answer);
  }
  EXPECT_EQ(emit_from("capture-overlay", "plugin:event|emit_to",
                      R"({"target":"main","event":"note","payload":1})"),
            "Command plugin:event|emit_to not allowed by ACL");
  EXPECT_EQ(heard_, (std::vector<std::string>{"main", "mcp-notice"}));
  EXPECT_EQ(desktop_->page_events("main").size(), 2u);
}

TEST_F(PageEmitAccessTest, only_pages_with_the_event_grant_listen) {
  struct Case {
    std::string page;
    std::string answer;
    std::size_t events;
  };
  const Case cases[] = {
      {"main", "null", 1},
      {"mcp-notice", "null", 1},
      {"capture-overlay", "Command plugin:event|listen not allowed by ACL", 0},
      {"lumivar-web-tab-1", std::string(lumivar::web::not_allowed_text), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.page, "plugin:event|listen", R"({"event":"note"})"), c.answer) << c.page;
  }
  ASSERT_TRUE(desktop_->emit("note", "1").has_value());
  desktop_->run_pending();
  for (const Case& c : cases) EXPECT_EQ(desktop_->page_events(c.page).size(), c.events) << c.page;
  EXPECT_EQ(call("main", "plugin:event|unlisten", R"({"event":"note"})"), "null");
  EXPECT_EQ(call("capture-overlay", "plugin:event|unlisten", R"({"event":"note"})"),
            "Command plugin:event|unlisten not allowed by ACL");
}

}  // namespace
