/*
 * Checks what showing a notice sets off: a toast event to the summary window, and under some
 * conditions an entry in the process-wide list, which drives the notice window and starts a
 * lifetime. The tests expire lifetimes by hand through the fixture's links, except the last one,
 * which uses the real timer. Window work is posted to the desktop, so run_pending comes before
 * checks on the window.
 */
#include "mcp_server/notice/notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "mcp_server/notice/list.h"
#include "mcp_server/notice/toast.h"
#include "notice_fixture.h"

namespace notice_test {
namespace {

using namespace std::chrono_literals;

mn::NoticeAction undo(std::string event) { return {"Undo", std::move(event), 60s}; }

TEST_F(NoticeTest,
       toast_always_goes_to_summary_and_the_list_only_when_the_summary_is_out_of_sight) {
  struct Case {
    const char* name;
    bool live;
    std::optional<bool> summary_visible;  // none: no summary window
    bool minimized;
    bool listed;
  };
  // While a meeting is live the notice is listed even with the summary in sight. When idle it is
  // listed only if the summary is hidden, minimised or missing.
  const Case cases[] = {
      {"idle, summary in sight", false, true, false, false},
      {"idle, summary hidden", false, false, false, true},
      {"idle, summary minimised", false, true, true, true},
      {"idle, no summary", false, std::nullopt, false, true},
      {"live, summary in sight", true, true, false, true},
      {"live, summary minimised", true, true, true, true},
      {"live, no summary", true, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh desktop and an empty list. The old desktop is torn down before it is
    // replaced, so that its posted jobs still run, and SetUp then puts the test links back. The
    // flag for a live meeting is not reset by either, so it is set for each case.
    TearDown();
    fake = pd::fake::create({});
    app.desktop = fake;
    SetUp();
    live = c.live;
    if (c.summary_visible) add_summary(*c.summary_visible);
    if (c.minimized) fake->set_minimized("summary", true);

    mn::show(app, "Claude (AI assistant)", "Created the mode \"Sales\".");
    fake->run_pending();

    // The toast is sent once in every case, even when no summary window exists to receive it.
    ASSERT_EQ(emitted("summary", "brisvale:app-toast").size(), 1U);
    EXPECT_EQ(mn::shown().size(), c.listed ? 1U : 0U);
    // The notice window is created only when there is something to list.
    EXPECT_EQ(fake->window_state("mcp-notice").has_value(), c.listed);
    EXPECT_EQ(notices_changed(), c.listed ? 1U : 0U);
    EXPECT_EQ(pending.size(), c.listed ? 1U : 0U);
  }
}

TEST_F(NoticeTest, toast_and_list_entry_of_a_notice_without_action) {
  mn::show(app, "Cursor (AI assistant)", "Deleted the mode \"Old\".");
  const auto toasts = emitted("summary", "brisvale:app-toast");
  ASSERT_EQ(toasts.size(), 1U);
  const nlohmann::json& toast = toasts[0];
  const std::string id = toast.at("id").get<std::string>();
  // Comparing the whole object shows that a notice without an action has no duration and no action
  // fields in its toast.
  EXPECT_EQ(toast, (nlohmann::json{{"id", id},
                                   {"title", "Cursor (AI assistant)"},
                                   {"description", "Deleted the mode \"Old\"."},
                                   {"variant", "info"},
                                   {"recordInBell", true}}));

  ASSERT_EQ(mn::shown().size(), 1U);
  const mn::Notice listed = mn::shown().entries()[0];
  EXPECT_EQ(listed.id, id);  // the toast and the list entry are one notice
  // The list entry writes its missing action as null, where the toast leaves the fields out.
  EXPECT_EQ(core::json::write(listed),
            "{\"id\":\"" + id +
                "\",\"title\":\"Cursor (AI assistant)\",\"description\":\"Deleted the mode "
                "\\\"Old\\\".\",\"actionLabel\":null,\"actionEvent\":null}");
  ASSERT_EQ(pending.size(), 1U);
  // Without an action the lifetime is ten seconds; with one, the action's own lifetime is used.
  EXPECT_EQ(pending[0].lifetime, 10s);
}

TEST_F(NoticeTest, toast_of_a_notice_with_an_undo_action) {
  mn::show(app, "Claude (AI assistant)", "Added \"Standup\" to your calendar.",
           undo("mcp:calendar-undo:ev-1"));
  const auto toasts = emitted("summary", "brisvale:app-toast");
  ASSERT_EQ(toasts.size(), 1U);
  EXPECT_EQ(toasts[0].at("duration"), 60000);
  EXPECT_EQ(toasts[0].at("actionLabel"), "Undo");
  EXPECT_EQ(toasts[0].at("actionEvent"), "mcp:calendar-undo:ev-1");

  const mn::Notice listed = mn::shown().entries().at(0);
  EXPECT_EQ(listed.action_label, "Undo");
  EXPECT_EQ(listed.action_event, "mcp:calendar-undo:ev-1");
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].lifetime, 60s);
}

TEST(notice_toast, duration_is_the_lifetime_in_whole_milliseconds_rounded_down) {
  struct Case {
    std::chrono::nanoseconds lifetime;
    std::int64_t millis;
  };
  // The second lifetime is 1500.999999 ms and gives 1500, so the fraction is cut and not rounded.
  // Anything under a millisecond gives 0.
  const Case cases[] = {{60s, 60000}, {1'500'999'999ns, 1500}, {999'999ns, 0}, {0ns, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifetime.count());
    const mn::Notice notice{"mcp-notice-x", "t", "d", "Undo", "e"};
    EXPECT_EQ(mn::toast_payload(notice, mn::NoticeAction{"Undo", "e", c.lifetime}).at("duration"),
              c.millis);
  }
}

TEST_F(NoticeTest, ids_are_distinct_version_4_uuids_after_the_prefix) {
  mn::show(app, "a", "1");
  mn::show(app, "b", "2");
  const auto toasts = emitted("summary", "brisvale:app-toast");
  ASSERT_EQ(toasts.size(), 2U);
  for (const nlohmann::json& toast : toasts) {
    const std::string id = toast.at("id").get<std::string>();
    ASSERT_TRUE(id.starts_with("mcp-notice-")) << id;
    // The prefix is 11 characters long. In the 36 characters after it, index 14 is the version
    // digit, behind groups of eight and four digits with their dashes.
    const std::string uuid = id.substr(11);
    ASSERT_EQ(uuid.size(), 36U) << id;
    EXPECT_EQ(uuid[14], '4') << id;
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  }
  EXPECT_NE(toasts[0].at("id"), toasts[1].at("id"));
}

TEST_F(NoticeTest, four_notices_keep_the_three_newest_and_the_dropped_one_expires_quietly) {
  for (const char* title : {"first", "second", "third", "fourth"}) mn::show(app, title, "");
  fake->run_pending();
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"fourth", "third", "second"}));
  ASSERT_TRUE(fake->window_state("mcp-notice").has_value());
  // The height grows by 80 for each notice: 88 for one, 168 for two and 248 for three.
  EXPECT_EQ(fake->window_state("mcp-notice")->inner_size, (pd::PhysicalSize{360, 248}));

  const std::size_t changes = notices_changed();
  const std::size_t operations = fake->operation_count();
  // The lifetime of a notice that was pushed out still ends later. It finds nothing to remove, so
  // it must send no event and do no window work.
  pending.at(0).expire();  // "first", already pushed out
  fake->run_pending();
  EXPECT_EQ(notices_changed(), changes);
  EXPECT_EQ(fake->operation_count(), operations);
  EXPECT_EQ(mn::shown().size(), 3U);
}

TEST_F(NoticeTest, expiring_notices_shrink_the_window_and_the_last_one_hides_it) {
  mn::show(app, "first", "");
  mn::show(app, "second", "");
  fake->run_pending();
  EXPECT_EQ(fake->window_state("mcp-notice")->inner_size, (pd::PhysicalSize{360, 168}));

  pending.at(0).expire();
  fake->run_pending();
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(fake->window_state("mcp-notice")->inner_size, (pd::PhysicalSize{360, 88}));
  EXPECT_TRUE(fake->window_state("mcp-notice")->visible);

  const std::size_t changes = notices_changed();
  // Removing the last notice hides the window but keeps it, and still announces the change.
  pending.at(1).expire();
  fake->run_pending();
  EXPECT_EQ(mn::shown().size(), 0U);
  ASSERT_TRUE(fake->window_state("mcp-notice").has_value());  // hidden, not closed
  EXPECT_FALSE(fake->window_state("mcp-notice")->visible);
  EXPECT_EQ(notices_changed(), changes + 1);
}

TEST_F(NoticeTest, show_without_a_desktop_still_lists_and_never_fails) {
  // Without a desktop there can be no toast or window, but the entry and its lifetime do not
  // depend on them.
  app.desktop = nullptr;
  mn::show(app, "Claude (AI assistant)", "Stopped the recording.");
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"Claude (AI assistant)"}));
  ASSERT_EQ(pending.size(), 1U);
  pending[0].expire();
  EXPECT_EQ(mn::shown().size(), 0U);
}

TEST_F(NoticeTest, toast_with_bytes_that_are_not_utf8_is_still_sent) {
  live = true;
  mn::show(app, "Claude (AI assistant)", "Attached \"report\xff.pdf\".");
  const auto toasts = emitted("summary", "brisvale:app-toast");
  ASSERT_EQ(toasts.size(), 1U);
  // The byte that is not valid UTF-8 arrives as the replacement character U+FFFD, so one bad file
  // name does not cost the whole notice.
  EXPECT_EQ(toasts[0].at("description"), "Attached \"report\xef\xbf\xbd.pdf\".");
  EXPECT_EQ(mn::shown().size(), 1U);
}

// The real links: the lifetime is waited out by a timer task on the async
// runtime, whose removal reaches the desktop from a runtime thread.
TEST_F(NoticeTest, lifetime_ends_on_the_runtime_and_the_notice_leaves_the_list) {
  // Leaving the second link empty selects the real timer, so nothing is added to the fixture's
  // pending list.
  mn::set_links({.meeting_is_live = [] { return true; }, .after = {}});
  mn::show(app, "Claude (AI assistant)", "Paused the recording.",
           mn::NoticeAction{"Undo", "mcp:test-undo", 1ms});
  fake->run_pending();
  ASSERT_TRUE(fake->window_state("mcp-notice").has_value());

  // The removal comes from another thread, so the loop has to keep running until it arrives. The
  // two changes are the notice being listed and being removed.
  const bool hidden = fake->run_until(
      [&] { return notices_changed() == 2 && !fake->window_state("mcp-notice")->visible; },
      std::chrono::seconds(30));
  EXPECT_TRUE(hidden);
  EXPECT_EQ(mn::shown().size(), 0U);
}

}  // namespace
}  // namespace notice_test
