// The question to the web interface about its meeting state: one listener per
// query, registered before the question and always removed, one answer event
// serving every query waiting for it.
#include "mcp_server/tools/meeting_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "support/fake_desktop.h"

namespace mcp_meeting_state_test {
namespace {

namespace tools = mcp_server::tools;
namespace fake = platform::desktop::fake;
using nlohmann::json;
using namespace std::chrono_literals;

// Waits that a passing test never reaches.
constexpr auto generous = 60s;

// The desktop's event calls, counting the listeners the query holds and the
// questions it has sent.
class CountedEvents {
 public:
  explicit CountedEvents(tools::EventCalls inner) : inner_(std::move(inner)) {}

  tools::EventCalls calls() {
    return tools::EventCalls{
        .listen =
            [this](std::string event, platform::desktop::EventListener listener) {
              const auto id = inner_.listen(std::move(event), std::move(listener));
              change([this] { ++listening_; });
              return id;
            },
        .unlisten =
            [this](platform::desktop::ListenerId id) {
              inner_.unlisten(id);
              change([this] { --listening_; });
            },
        .emit =
            [this](std::string_view event, std::string payload) {
              Status sent = inner_.emit(event, std::move(payload));
              change([this] { ++emitted_; });
              return sent;
            },
    };
  }
  int listening() {
    const std::lock_guard lock(mutex_);
    return listening_;
  }
  // Waits until `count` questions have gone out (each after its listener).
  bool wait_for_emits(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, generous, [&] { return emitted_ >= count; });
  }

 private:
  template <class F>
  void change(F f) {
    {
      const std::lock_guard lock(mutex_);
      f();
    }
    changed_.notify_all();
  }

  tools::EventCalls inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int listening_ = 0;  // guarded by mutex_
  int emitted_ = 0;    // guarded by mutex_
};

class MeetingState : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  CountedEvents counted{tools::events_of(desktop)};
};

TEST_F(MeetingState, the_pages_answer_is_returned_parsed) {
  struct Case {
    std::string payload;
    json expected;
  };
  const Case cases[] = {
      {R"({"active":true,"conversationId":"c1"})", {{"active", true}, {"conversationId", "c1"}}},
      {"null", nullptr},
      {"[1,2]", {1, 2}},
      {"\"text\"", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto page = desktop->listen(std::string(tools::query_state_event),
                                      [this, payload = c.payload](const platform::desktop::Event&) {
                                        (void)desktop->emit(tools::state_changed_event, payload);
                                      });
    const std::optional<json> state = tools::query_meeting_state(counted.calls(), generous);
    desktop->unlisten(page);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, c.expected);
    EXPECT_EQ(counted.listening(), 0);
  }
  // The question went out with a null payload each time.
  std::size_t questions = 0;
  for (const auto& op : desktop->operations()) {
    if (op.kind == "emit" && op.detail == "query-meeting-state null") ++questions;
  }
  EXPECT_EQ(questions, std::size(cases));
}

TEST_F(MeetingState, no_answer_leaves_no_listener) {
  // Nobody answers: the short wait runs out.
  EXPECT_FALSE(tools::query_meeting_state(counted.calls(), 20ms).has_value());
  EXPECT_EQ(counted.listening(), 0);
  // The question cannot be sent: nothing, at once.
  desktop->fail_call(desktop->operation_count() + 1);
  EXPECT_FALSE(tools::query_meeting_state(counted.calls(), generous).has_value());
  EXPECT_EQ(counted.listening(), 0);
  // A later state change reaches no leftover listener.
  EXPECT_TRUE(desktop->emit(tools::state_changed_event, "{}").has_value());
}

TEST_F(MeetingState, an_answer_that_is_not_json_counts_as_none) {
  // The desktop refuses payloads that are not JSON, so this page speaks through
  // event calls of its own.
  platform::desktop::EventListener heard;
  int removed = 0;
  const tools::EventCalls page{
      .listen =
          [&heard](std::string, platform::desktop::EventListener listener) {
            heard = std::move(listener);
            return platform::desktop::ListenerId{7};
          },
      .unlisten = [&removed](platform::desktop::ListenerId id) { removed += id == 7 ? 1 : 100; },
      .emit = [&heard](std::string_view, std::string) -> Status {
        heard(platform::desktop::Event{.name = std::string(tools::state_changed_event),
                                       .payload_json = "{\"active\":",
                                       .target = std::nullopt,
                                       .source_webview = "main"});
        return {};
      },
  };
  EXPECT_FALSE(tools::query_meeting_state(page, generous).has_value());
  EXPECT_EQ(removed, 1);
}

TEST_F(MeetingState, one_event_answers_every_waiting_query) {
  std::optional<json> first;
  std::optional<json> second;
  std::thread a([&] { first = tools::query_meeting_state(counted.calls(), generous); });
  std::thread b([&] { second = tools::query_meeting_state(counted.calls(), generous); });
  const bool both_asked = counted.wait_for_emits(2);
  EXPECT_TRUE(both_asked);
  // The interface answers once, for whichever question it heard.
  EXPECT_TRUE(desktop->emit(tools::state_changed_event, R"({"live":true})").has_value());
  a.join();
  b.join();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, (json{{"live", true}}));
  EXPECT_EQ(*second, (json{{"live", true}}));
  EXPECT_EQ(counted.listening(), 0);
}

TEST_F(MeetingState, without_a_desktop_nothing_at_once) {
  EXPECT_FALSE(tools::query_meeting_state(tools::App{.version = "1.0.0"}).has_value());
}

}  // namespace
}  // namespace mcp_meeting_state_test
