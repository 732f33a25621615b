/*
 * Checks how a cancellation token spreads a cancel through its tree of children, runs registered
 * callbacks and wakes coroutines that await it. The first tests need no event loop: they call
 * cancel() and look at is_cancelled() or at counters bumped by callbacks. A callback stays
 * registered only while its CancelRegistration is alive, so the tests keep those objects in named
 * variables. The last two tests start a coroutine on an io_context, settle it until it waits, and
 * then end the wait either through the token or through an Asio cancellation signal.
 */
#include "core/async_cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/system_error.hpp>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/async_test_support.h"

namespace {

namespace asio = boost::asio;
using core::async::CancellationToken;
using core::async::CancelRegistration;
using core::async::testing::finish;
using core::async::testing::settle;
using core::async::testing::start;

// Each case builds a fresh tree, root over child and sibling with grandchild under child, and
// cancels one token. Cancelling "child" must give root=false, child=true, sibling=false,
// grandchild=true.
TEST(async_cancellation, cancel_reaches_descendants_but_never_ancestors_or_siblings) {
  struct Case {
    const char* cancelled;
    bool root, child, sibling, grandchild;  // which tokens end up cancelled
  };
  const Case cases[] = {
      {"root", true, true, true, true},
      {"child", false, true, false, true},
      {"sibling", false, false, true, false},
      {"grandchild", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelled);
    CancellationToken root;
    CancellationToken child = root.child();
    CancellationToken sibling = root.child();
    CancellationToken grandchild = child.child();
    // A std::string makes the comparisons below look at the text; comparing two const char* would
    // compare addresses.
    const std::string which = c.cancelled;
    (which == "root"      ? root
     : which == "child"   ? child
     : which == "sibling" ? sibling
                          : grandchild)
        .cancel();
    EXPECT_EQ(root.is_cancelled(), c.root);
    EXPECT_EQ(child.is_cancelled(), c.child);
    EXPECT_EQ(sibling.is_cancelled(), c.sibling);
    EXPECT_EQ(grandchild.is_cancelled(), c.grandchild);
  }
}

TEST(async_cancellation, child_of_a_cancelled_token_starts_cancelled) {
  CancellationToken root;
  root.cancel();
  EXPECT_TRUE(root.child().is_cancelled());
  EXPECT_TRUE(root.child().child().is_cancelled());
}

TEST(async_cancellation, children_outlive_a_dropped_parent_handle_and_copies_share_state) {
  // std::in_place builds a token inside the optional. The optional is there so that reset() can
  // destroy this one handle while the copy and the child live on.
  std::optional<CancellationToken> root(std::in_place);
  CancellationToken copy = *root;
  CancellationToken child = root->child();
  root.reset();
  copy.cancel();
  EXPECT_TRUE(child.is_cancelled());
}

// Four threads cancel the same token at once, and each of the three callbacks must still run
// exactly once, those on the token before the one on its child.
TEST(async_cancellation, callbacks_run_once_in_registration_order_even_when_cancel_races) {
  CancellationToken token;
  CancellationToken child = token.child();
  std::vector<std::string> calls;  // written only by the one cancel() that wins
  std::atomic<int> runs = 0;
  CancelRegistration a = token.on_cancel([&] {
    calls.push_back("a");
    ++runs;
  });
  CancelRegistration b = token.on_cancel([&] {
    calls.push_back("b");
    ++runs;
  });
  CancelRegistration c = child.on_cancel([&] {
    calls.push_back("child");
    ++runs;
  });

  constexpr int racers = 4;
  // Holds each thread until all four have arrived, so that the cancel() calls overlap as closely
  // as possible.
  std::latch go(racers);
  std::vector<std::thread> threads;
  for (int i = 0; i < racers; ++i) {
    threads.emplace_back([&] {
      go.arrive_and_wait();
      token.cancel();
    });
  }
  // Joining first makes the unlocked vector readable here, since the thread that wrote it has
  // ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "child"}));
  token.cancel();
  EXPECT_EQ(runs.load(), 3);
}

// on_cancel() on a cancelled token runs the callback before it returns: the count is already 1 on
// the next line. Neither the reset nor a second cancel() may raise it to 2.
TEST(async_cancellation, callback_registered_after_cancel_runs_at_once) {
  CancellationToken token;
  token.cancel();
  int runs = 0;
  CancelRegistration registration = token.on_cancel([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  registration.reset();
  token.cancel();
  EXPECT_EQ(runs, 1);
}

TEST(async_cancellation, reset_registration_never_runs) {
  CancellationToken token;
  // The two callbacks that must stay silent add 1 and the moved one adds 10, so the final value
  // tells what ran: 10 is right, 11 or 12 means a dropped callback ran, and 0 means the move lost
  // the registration.
  int runs = 0;
  {
    CancelRegistration dropped = token.on_cancel([&] { ++runs; });
  }
  CancelRegistration reset = token.on_cancel([&] { ++runs; });
  reset.reset();
  CancelRegistration moved_from = token.on_cancel([&] { runs += 10; });
  CancelRegistration kept = std::move(moved_from);
  moved_from.reset();  // owns nothing any more
  token.cancel();
  EXPECT_EQ(runs, 10);
}

TEST(async_cancellation, reset_waits_for_a_callback_running_on_another_thread) {
  CancellationToken token;
  std::latch callback_started(1);
  std::latch let_callback_finish(1);
  std::atomic<bool> callback_finished = false;
  CancelRegistration registration = token.on_cancel([&] {
    callback_started.count_down();
    let_callback_finish.wait();
    // Set last, so that true means the callback's body has run to its end.
    callback_finished = true;
  });
  std::thread canceller([&] { token.cancel(); });
  callback_started.wait();
  // A separate thread has to release the callback, because reset() blocks this one until the
  // callback is over. If the release comes first, the check below still holds.
  std::thread releaser([&] { let_callback_finish.count_down(); });
  registration.reset();  // must not return while the callback still runs
  EXPECT_TRUE(callback_finished.load());
  canceller.join();
  releaser.join();
}

TEST(async_cancellation, callback_may_reset_its_own_registration) {
  CancellationToken token;
  // Declared before the callback is registered, because the lambda captures it by reference and
  // resets it while cancel() is running.
  CancelRegistration registration;
  int runs = 0;
  registration = token.on_cancel([&] {
    ++runs;
    registration.reset();  // same thread: must not wait for itself
  });
  token.cancel();
  EXPECT_EQ(runs, 1);
}

// Taking the token by value puts a copy in the coroutine frame, which keeps a handle alive across
// the suspension.
asio::awaitable<void> wait_for(CancellationToken token) { co_await token.cancelled(); }

TEST(async_cancellation, awaiting_resumes_when_an_ancestor_is_cancelled_from_another_thread) {
  asio::io_context context;
  CancellationToken root;
  CancellationToken child = root.child();
  auto waiting = start(context.get_executor(), wait_for(child));
  settle(context);
  EXPECT_FALSE(waiting->done);
  // Only the cancel() happens on the other thread; finish() drives the context here, so the
  // coroutine resumes on this thread.
  std::thread other([&] { root.cancel(); });
  finish(context, waiting);
  other.join();

  // Already cancelled: completes without suspending for long.
  finish(context, start(context.get_executor(), wait_for(child)));
}

TEST(async_cancellation, the_wait_itself_can_be_cancelled) {
  asio::io_context context;
  CancellationToken token;
  asio::cancellation_signal cancel;
  auto waiting = start(context.get_executor(), wait_for(token), &cancel);
  settle(context);
  // Asio coroutines by default react to terminal cancellation only, so a weaker type would leave
  // the wait in place. The signal ends this one wait and must leave the token itself uncancelled.
  cancel.emit(asio::cancellation_type::terminal);
  EXPECT_THROW(finish(context, waiting), boost::system::system_error);
  EXPECT_FALSE(token.is_cancelled());
  token.cancel();  // no parked waiter is left to wake
}

}  // namespace
