/*
 * Checks the two commands a window can call on the notice list, reading it and dismissing an
 * entry. Both take the calling window and obey only the one labelled "mcp-notice"; another caller
 * gets an empty list or has no effect, not an error.
 */
#include "mcp_server/notice/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_server/notice/notice.h"
#include "notice_fixture.h"

namespace notice_test {
namespace {

ipc::CallingWindow from(const std::string& window) { return {window, window}; }

TEST_F(NoticeTest, only_the_notice_window_reads_the_list) {
  live = true;
  mn::show(app, "first", "one");
  mn::show(app, "second", "two");
  struct Case {
    const char* window;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"mcp-notice", {"second", "first"}},
      {"summary", {}},
      {"main", {}},
      {"mcp-notice-2", {}},  // the label must match exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    std::vector<std::string> titles;
    for (const mn::Notice& notice : mn::mcp_notices(from(c.window))) titles.push_back(notice.title);
    EXPECT_EQ(titles, c.titles);
  }
}

TEST_F(NoticeTest, dismiss_removes_only_from_the_notice_window_and_refreshes_only_on_change) {
  live = true;
  mn::show(app, "first", "");
  mn::show(app, "second", "");
  // Finishes the window work of both shows, so that the counts below see only what a dismissal
  // causes.
  fake->run_pending();
  // The newest notice comes first, so "first" is at index 1.
  const std::string first_id = mn::shown().entries().at(1).id;

  struct Case {
    const char* window;
    std::string id;
    std::vector<std::string> titles_after;
    bool refreshed;
  };
  // The cases build on each other: the last repeats an id that the third has already removed.
  const Case cases[] = {
      {"summary", first_id, {"second", "first"}, false},
      {"mcp-notice", "mcp-notice-unknown", {"second", "first"}, false},
      {"mcp-notice", first_id, {"second"}, true},
      {"mcp-notice", first_id, {"second"}, false},  // already gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.id);
    const std::size_t changes = notices_changed();
    mn::mcp_notice_dismiss(fake, from(c.window), c.id);
    fake->run_pending();
    EXPECT_EQ(listed_titles(), c.titles_after);
    EXPECT_EQ(notices_changed(), c.refreshed ? changes + 1 : changes);
  }
  // The window has shrunk to the height for one notice.
  EXPECT_EQ(fake->window_state("mcp-notice")->inner_size, (pd::PhysicalSize{360, 88}));
}

}  // namespace
}  // namespace notice_test
