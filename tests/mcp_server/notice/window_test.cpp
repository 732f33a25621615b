#include "mcp_server/notice/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/env.h"
#include "mcp_server/notice/notice.h"
#include "mcp_server/notice/refresh.h"
#include "notice_fixture.h"
#include "support/files.h"
#include "window/assist_detectability.h"

namespace notice_test {
namespace {

TEST_F(NoticeTest, first_listed_notice_builds_the_window_hidden_then_shows_it_top_right) {
  live = true;
  mn::show(app, "Claude (AI assistant)", "Started a meeting.");
  EXPECT_FALSE(fake->window_state("mcp-notice").has_value());  // only on the main loop
  fake->run_pending();

  const std::vector<pd::WindowOptions> created = fake->created_windows();
  ASSERT_EQ(created.size(), 1U);
  const pd::WindowOptions& options = created[0];
  EXPECT_EQ(options.label, "mcp-notice");
  EXPECT_EQ(options.url, pd::app_url("mcp-notice"));
  EXPECT_EQ(options.title, "Brisvale - AI assistant");
  EXPECT_EQ(options.inner_size, (pd::LogicalSize{360, 88}));
  EXPECT_FALSE(options.decorations);
  EXPECT_FALSE(options.resizable);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.focus);
  EXPECT_FALSE(options.content_protected);  // the assist windows are detectable

  const auto window = fake->window_state("mcp-notice");
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->focused);
  EXPECT_FALSE(window->accept_focus);
  EXPECT_EQ(window->inner_size, (pd::PhysicalSize{360, 88}));
  // 24 physical pixels from the top and the right edge of the 1920-wide monitor.
  EXPECT_EQ(window->outer_position, (pd::PhysicalPosition{1920 - 24 - 360, 24}));
}

// The window takes the assist windows' capture protection as it is when the window
// is built.
TEST_F(NoticeTest, window_is_built_protected_while_the_assist_windows_are) {
  const test_support::TempDir config;
  const core::env::FakeEnv env{{"XDG_CONFIG_HOME", config.path().string()}};
  ASSERT_TRUE(window::assist_detectability::set(*fake, env, false).has_value());
  live = true;
  mn::show(app, "Claude (AI assistant)", "Started a meeting.");
  fake->run_pending();
  ASSERT_TRUE(window::assist_detectability::set(*fake, env, true).has_value());

  ASSERT_EQ(fake->created_windows().size(), 1U);
  EXPECT_TRUE(fake->created_windows()[0].content_protected);
}

TEST(notice_window, height_grows_by_80_per_notice) {
  struct Case {
    std::size_t listed;
    double height;
  };
  for (const Case& c : {Case{1, 88}, Case{2, 168}, Case{3, 248}}) {
    EXPECT_EQ(mn::window_size(c.listed), (pd::LogicalSize{360, c.height})) << c.listed;
  }
}

TEST_F(NoticeTest, hiding_an_empty_list_never_builds_the_window) {
  mn::sync_window(*fake, 0);
  EXPECT_FALSE(fake->window_state("mcp-notice").has_value());
  EXPECT_TRUE(fake->created_windows().empty());
}

TEST_F(NoticeTest, failed_build_keeps_the_list_and_the_next_refresh_builds_again) {
  live = true;
  mn::show(app, "first", "");
  // The posted job's first request is the build.
  fake->fail_call(fake->operation_count() + 1);
  fake->run_pending();
  EXPECT_FALSE(fake->window_state("mcp-notice").has_value());
  EXPECT_EQ(mn::shown().size(), 1U);

  mn::show(app, "second", "");
  fake->run_pending();
  ASSERT_TRUE(fake->window_state("mcp-notice").has_value());
  EXPECT_TRUE(fake->window_state("mcp-notice")->visible);
  EXPECT_EQ(fake->window_state("mcp-notice")->inner_size, (pd::PhysicalSize{360, 168}));
}

// The requests of one window job on an existing window, in order, by kind.
std::vector<std::string> job_requests(pd::fake::FakeDesktop& fake, std::size_t listed) {
  const std::size_t before = fake.operation_count();
  mn::sync_window(fake, listed);
  std::vector<std::string> kinds;
  const std::vector<pd::fake::Operation> operations = fake.operations();
  for (std::size_t i = before; i < operations.size(); ++i) kinds.push_back(operations[i].kind);
  return kinds;
}

TEST_F(NoticeTest, failed_focus_size_or_placement_requests_still_show_the_window) {
  mn::sync_window(*fake, 1);
  const std::vector<std::string> requests = job_requests(*fake, 1);
  for (const char* failing : {"set_accept_focus", "set_size", "set_position"}) {
    SCOPED_TRACE(failing);
    const auto at = std::find(requests.begin(), requests.end(), failing);
    ASSERT_NE(at, requests.end());
    ASSERT_TRUE(fake->hide("mcp-notice").has_value());
    fake->fail_call(fake->operation_count() + static_cast<std::size_t>(at - requests.begin()) + 1);
    mn::sync_window(*fake, 2);
    EXPECT_TRUE(fake->window_state("mcp-notice")->visible);
  }
}

TEST_F(NoticeTest, failed_show_leaves_the_window_hidden_until_the_next_job) {
  mn::sync_window(*fake, 1);
  const std::vector<std::string> requests = job_requests(*fake, 1);
  const auto show = std::find(requests.begin(), requests.end(), "show");
  ASSERT_NE(show, requests.end());
  ASSERT_TRUE(fake->hide("mcp-notice").has_value());

  fake->fail_call(fake->operation_count() + static_cast<std::size_t>(show - requests.begin()) + 1);
  mn::sync_window(*fake, 1);
  EXPECT_FALSE(fake->window_state("mcp-notice")->visible);
  mn::sync_window(*fake, 1);
  EXPECT_TRUE(fake->window_state("mcp-notice")->visible);
}

}  // namespace
}  // namespace notice_test
