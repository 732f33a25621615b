/*
 * Checks that asynchronous commands answer through their reply object when the task ends, not when
 * the handler returns. A fixture owns the states, gates, clock and a two-thread runtime; tests
 * dispatch a call, open a named gate where the task waits on one, and then block on the reply for
 * its text. Only after that wait are the completion order, the effects in World and the slow-call
 * log read, so thread timing cannot change the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router.h"
#include "platform/desktop/state_registry.h"
#include "router_fixture.h"
#include "slow_call/record_reader.h"
#include "test_commands.h"

namespace {

using router_test::AnswerOrder;
using router_test::call;
using router_test::FakeReply;

// A handler over the test commands whose asynchronous commands run on a small
// runtime of the test's own.
class AsyncRouter {
 public:
  // With start_runtime false the handler is still built on the runtime, so a call can be accepted
  // while its task has no thread to run on. The handler receives plain pointers to the runtime,
  // clock and log, which must outlive it.
  explicit AsyncRouter(bool start_runtime = true) {
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(world);
    states->manage(gates);
    if (start_runtime) runtime.start();
    handler = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
        {.states = states,
         .runtime = &runtime,
         .clock = &world->clock,
         .persistence_log = &records.log()});
  }

  // The reply is shared by the handler and the caller, so the test can still wait on it after this
  // returns. Its tag goes into `order` when it is answered.
  std::shared_ptr<FakeReply> dispatch(platform::desktop::Invocation invocation,
                                      std::string tag = {}) {
    auto reply = std::make_shared<FakeReply>(std::move(tag), &order);
    EXPECT_TRUE(handler(std::move(invocation), reply));
    return reply;
  }

  std::shared_ptr<router_test::World> world = std::make_shared<router_test::World>();
  std::shared_ptr<router_test::Gates> gates = std::make_shared<router_test::Gates>();
  slow_call_test::RecordedLog records;
  AnswerOrder order;
  // Declared after the gates, log and answer order, and therefore destroyed before them; moving it
  // up would let those go while the runtime still exists.
  core::async::Runtime runtime{{.threads = 2, .thread_name_prefix = "test-async"}};
  platform::desktop::InvokeHandler handler;
};

TEST(router_async, answers_when_the_task_completes_not_when_the_handler_returns) {
  AsyncRouter router;
  auto reply = router.dispatch(call("wait_for_gate", R"({"gate":"g"})"));
  EXPECT_EQ(reply->answers(), std::vector<std::string>{});  // the task waits for its gate
  router.gates->open("g");
  EXPECT_EQ(reply->wait(), "json \"g\"");
}

TEST(router_async, overlapping_calls_are_answered_in_completion_order) {
  AsyncRouter router;
  auto first = router.dispatch(call("wait_for_gate", R"({"gate":"first"})"), "first");
  auto second = router.dispatch(call("wait_for_gate", R"({"gate":"second"})"), "second");
  // Gates open in the reverse of dispatch order, and each wait ends before the next gate opens, so
  // the recorded order is fixed.
  router.gates->open("second");
  EXPECT_EQ(second->wait(), "json \"second\"");
  EXPECT_EQ(first->answers(), std::vector<std::string>{});
  router.gates->open("first");
  EXPECT_EQ(first->wait(), "json \"first\"");
  EXPECT_EQ(router.order.tags(), (std::vector<std::string>{"second", "first"}));
}

TEST(router_async, arguments_are_read_inside_the_task_with_the_same_texts) {
  struct Case {
    std::string name;
    platform::desktop::Invocation invocation;
    std::string answer;
    std::vector<std::string> touched;
  };
  const Case cases[] = {
      {"valid",
       call("async_height", R"({"height":9})", "summary"),
       "json null",
       {"summary height=9"}},
      {"negative",
       call("async_height", R"({"height":-5})"),
       "reject invalid args `height` for command `async_height`: invalid value: integer `-5`, "
       "expected u32",
       {}},
      {"missing",
       call("async_height", "{}"),
       "reject command async_height missing required key height",
       {}},
      {"bytes",
       router_test::bytes_call("async_height", {1}),
       "reject command async_height expected a value for key height but the IPC call used a "
       "bytes payload",
       {}},
      {"a body that throws",
       call("throws_async"),
       "reject throws_async join error: task failed: async boom",
       {}},
      {"raw bytes", call("async_bytes"), "bytes 2: 0707", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncRouter router;
    // The table is const, so the invocation is copied before it is moved into dispatch.
    platform::desktop::Invocation invocation = c.invocation;
    EXPECT_EQ(router.dispatch(std::move(invocation))->wait(), c.answer);
    EXPECT_EQ(router.world->touched(), c.touched);
  }
}

TEST(router_async, a_task_dropped_at_shutdown_still_answers) {
  // Created outside the block so that it outlives the router and can be read once the runtime is
  // gone.
  auto reply = std::make_shared<FakeReply>();
  {
    AsyncRouter router(/*start_runtime=*/false);
    EXPECT_TRUE(router.handler(call("wait_for_gate", R"({"gate":"never"})"), reply));
    router.runtime.stop();
    router.runtime.join();  // the task never ran and is destroyed
  }
  // Exactly one entry: destroying the task answers once, and nothing later adds a second answer.
  EXPECT_EQ(reply->answers(), std::vector<std::string>{"reject task was cancelled"});
}

TEST(router_async, only_the_start_of_a_long_task_is_timed) {
  AsyncRouter router;
  auto reply = router.dispatch(call("long_task"));
  router.gates->open("long");  // after the handler returned: ten minutes pass in the task
  EXPECT_EQ(reply->wait(), "json null");
  EXPECT_EQ(router.world->touched(), std::vector<std::string>{"long task done"});
  // The handler measures with world->clock, which the task moves on; had the task's whole run been
  // timed, a record would be here.
  EXPECT_EQ(router.records.records(), std::vector<slow_call_test::Record>{});
}

}  // namespace
