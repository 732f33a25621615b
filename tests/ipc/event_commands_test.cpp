// The event bus's page rows on the recording fake desktop: what a page's emit
// becomes on the bus, what its listens change in what it is sent, and how
// malformed calls are refused.
#include "ipc/event_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/router.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;

// The window and the page in it go by the same label, which is why the tests can call from page
// "a" after creating window "a".
pd::WindowOptions page_window(std::string label) {
  pd::WindowOptions options;
  options.label = std::move(label);
  options.url = pd::app_url("index.html");
  return options;
}

// Sets up two windows, "a" and "b", with a second page "b-child" inside "b", so that tests can
// tell a window from a page. Calls from these pages run through the real event rows, and heard_
// collects what in-process listeners receive, separately from what the fake records for each page.
class EventCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto states = std::make_shared<pd::StateRegistry>();
    // Converted to the interface type before it is managed, so the state is held as a Desktop and
    // not as the fake.
    states->manage(std::shared_ptr<pd::Desktop>(desktop_));
    handler_ =
        ipc::router::make_invoke_handler_for<ipc::event_commands::EventRows>({.states = states});
    desktop_->set_invoke_handler(handler_);
    // A fatal failure in SetUp keeps the test body from running, so no test works with a missing
    // page.
    ASSERT_TRUE(desktop_->create_window(page_window("a")).has_value());
    ASSERT_TRUE(desktop_->create_window(page_window("b")).has_value());
    ASSERT_TRUE(desktop_->add_webview("b", {.label = "b-child", .url = pd::app_url("index.html")})
                    .has_value());
    desktop_->listen_all([this](const pd::Event& e) { heard_.push_back(e); });
  }

  // Runs the pending work before returning, so the caller can read the answer and any events
  // delivered to pages straight away.
  std::shared_ptr<const fake::PageCall> call(std::string webview, std::string command,
                                             std::string body) {
    auto result = desktop_->page_invoke(webview, std::move(command), std::move(body));
    desktop_->run_pending();
    return result;
  }

  std::shared_ptr<fake::FakeDesktop> desktop_ = fake::create({});
  pd::InvokeHandler handler_;
  std::vector<pd::Event> heard_;
};

TEST_F(EventCommandsTest, emits_carry_the_emitting_page_and_reach_the_pages) {
  // Every page listens to every name first. Differences in the counts below then come from how an
  // event was addressed, not from who had subscribed.
  for (const std::string page : {"a", "b", "b-child"}) {
    for (const std::string name : {"note", "bare", "absent"}) {
      EXPECT_EQ(call(page, "plugin:event|listen", R"({"event":")" + name + R"("})")->body_text(),
                "null");
    }
  }
  const auto emitted = call("a", "plugin:event|emit", R"({"event":"note","payload":{"n":1}})");
  EXPECT_EQ(emitted->body_text(), "null");
  const auto targeted =
      call("b-child", "plugin:event|emit_to", R"({"target":"b","event":"note","payload":2})");
  EXPECT_EQ(targeted->body_text(), "null");
  const auto bare = call("a", "plugin:event|emit", R"({"event":"bare","payload":null})");
  EXPECT_EQ(bare->body_text(), "null");
  // This emit leaves out the payload key. It is expected to arrive as null, just like the explicit
  // null before it.
  call("a", "plugin:event|emit", R"({"event":"absent"})");

  // Three emits and one emit_to make four. The assertion is fatal because the lines below index
  // into the vector.
  ASSERT_EQ(heard_.size(), 4u);
  EXPECT_EQ(heard_[0].source_webview, "a");
  EXPECT_EQ(heard_[0].payload_json, R"({"n":1})");
  EXPECT_FALSE(heard_[0].target.has_value());
  EXPECT_EQ(heard_[1].source_webview, "b-child");
  EXPECT_EQ(heard_[1].target, "b");
  EXPECT_EQ(heard_[2].payload_json, "null");
  EXPECT_EQ(heard_[3].payload_json, "null");
  // Window "b" holds both "b" and "b-child": emit_to("b") reaches both, not "a".
  EXPECT_EQ(desktop_->page_events("a").size(), 3u);
  // The three untargeted events plus the one aimed at "b" make four. That last one was sent by
  // "b-child" itself, so a sender is not left out of its own event.
  EXPECT_EQ(desktop_->page_events("b-child").size(), 4u);
}

TEST_F(EventCommandsTest, a_page_is_sent_the_events_it_listens_to) {
  EXPECT_EQ(call("a", "plugin:event|listen", R"({"event":"note"})")->body_text(), "null");
  ASSERT_TRUE(desktop_->emit("note", "1").has_value());
  ASSERT_TRUE(desktop_->emit("other", "2").has_value());
  // These emits come from the desktop and not through call(), so the queued delivery to pages has
  // to be run by hand before the page's events are read.
  desktop_->run_pending();
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"note", "1"}}));
  EXPECT_TRUE(desktop_->page_events("b").empty());

  EXPECT_EQ(call("a", "plugin:event|unlisten", R"({"event":"note"})")->body_text(), "null");
  ASSERT_TRUE(desktop_->emit("note", "3").has_value());
  desktop_->run_pending();
  // The record of page events is cumulative: the first note stays, and the one sent after unlisten
  // must not be added.
  EXPECT_EQ(desktop_->page_events("a"), (std::vector<fake::PageEvent>{{"note", "1"}}));
  // In-process listeners hear every emit whatever the pages listen to.
  EXPECT_EQ(heard_.size(), 3u);
}

// A caller that takes no events (no page of a transport) cannot listen.
TEST_F(EventCommandsTest, a_caller_without_subscriptions_cannot_listen) {
  // Keeps the answer as text with its kind in front, so a refusal cannot be mistaken for a result.
  struct Answer final : pd::Reply {
    void json(std::string text) override { got = "json " + text; }
    void bytes(std::vector<std::uint8_t>) override { got = "bytes"; }
    void reject(std::string text) override { got = "reject " + text; }
    std::string got;
  };
  auto answer = std::make_shared<Answer>();
  // Calls the handler directly instead of going through page_invoke, so the invocation carries
  // labels but nothing to subscribe with. The handler still returns true: the command is known,
  // and the refusal travels through the reply.
  ASSERT_TRUE(handler_(pd::Invocation{.command = "plugin:event|listen",
                                      .payload = std::string(R"({"event":"note"})"),
                                      .webview_label = "a",
                                      .window_label = "a"},
                       answer));
  EXPECT_EQ(answer->got, "reject the calling page takes no events");
}

TEST_F(EventCommandsTest, malformed_calls_are_refused_and_reach_nobody) {
  struct Case {
    std::string command;
    std::string body;
    std::string error;
  };
  // An empty event name is a valid string, so it passes argument reading and is refused by a
  // separate rule with its own text. Unlisten keeps to the same rules as listen, and null does not
  // count as a name.
  const Case cases[] = {
      {"plugin:event|emit", R"({"payload":1})",
       "command plugin:event|emit missing required key event"},
      {"plugin:event|emit", R"({"event":""})", "event name is empty"},
      {"plugin:event|emit_to", R"({"event":"x"})",
       "command plugin:event|emit_to missing required key target"},
      {"plugin:event|emit", R"({"event":7})",
       "invalid args `event` for command `plugin:event|emit`: invalid type: integer `7`, expected "
       "a string"},
      {"plugin:event|listen", "{}", "command plugin:event|listen missing required key event"},
      {"plugin:event|listen", R"({"event":""})", "event name is empty"},
      {"plugin:event|unlisten", R"({"event":""})", "event name is empty"},
      {"plugin:event|unlisten", R"({"event":null})",
       "invalid args `event` for command `plugin:event|unlisten`: invalid type: null, expected a "
       "string"},
      {"plugin:event|listen", R"({"event":["note"]})",
       "invalid args `event` for command `plugin:event|listen`: invalid type: sequence, expected "
       "a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto got = call("a", c.command, c.body);
    EXPECT_EQ(got->status, 400u);
    EXPECT_EQ(got->body_text(), c.error);
  }
  // For a body that is not complete JSON only the status is pinned, not the parser's wording.
  const auto broken = call("a", "plugin:event|emit", "{");
  EXPECT_EQ(broken->status, 400u);
  // All the calls above share one fixture, so an empty list here shows that none of the refused
  // emits reached the bus.
  EXPECT_TRUE(heard_.empty());
  EXPECT_TRUE(desktop_->page_events("a").empty());
}

}  // namespace
