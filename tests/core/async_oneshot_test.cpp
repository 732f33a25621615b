/*
 * Checks a one-shot channel that carries a single value from a sender to a receiver, which may
 * await it or block for it with wait(). Dropping the sender unsent closes the channel, and the
 * receiver then gets an empty optional. The table test starts a receive on an io_context and
 * places the send or the drop before or after that point. The rest cover refused sends, hand-over
 * between threads, and a cancelled receive that leaves the receiver usable.
 */
#include "core/async_oneshot.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/async_test_support.h"

namespace {

namespace asio = boost::asio;
using core::async::make_oneshot;
using core::async::OneshotReceiver;
using core::async::OneshotSender;
using core::async::testing::finish;
using core::async::testing::run;
using core::async::testing::settle;
using core::async::testing::start;

// The receiver is taken by reference, so it must outlive this coroutine; in return the same
// receiver can be used again after a cancelled receive.
asio::awaitable<std::optional<std::string>> receive(OneshotReceiver<std::string>& receiver) {
  co_return co_await receiver.receive();
}

TEST(async_oneshot, receiver_gets_the_value_or_a_closed_outcome) {
  enum class Sender {
    sends_before_receive,
    sends_while_parked,
    dropped_unsent,
    dropped_while_parked
  };
  struct Case {
    const char* name;
    Sender sender;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"sent before the receiver waits", Sender::sends_before_receive, "hello"},
      {"sent while the receiver is parked", Sender::sends_while_parked, "hello"},
      {"sender dropped before the receiver waits", Sender::dropped_unsent, std::nullopt},
      {"sender dropped while the receiver is parked", Sender::dropped_while_parked, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    auto [sender, receiver] = make_oneshot<std::string>();
    // Moving the sender into an optional lets the test destroy it at a chosen moment with reset().
    std::optional<OneshotSender<std::string>> kept(std::move(sender));
    if (c.sender == Sender::sends_before_receive) {
      EXPECT_TRUE(kept->send("hello"));
    }
    if (c.sender == Sender::dropped_unsent) kept.reset();

    auto got = start(context.get_executor(), receive(receiver));
    settle(context);
    const bool sender_pending =
        c.sender == Sender::sends_while_parked || c.sender == Sender::dropped_while_parked;
    // The receive has finished by now if the send or the drop came first, and must still be
    // waiting in the two parked cases.
    EXPECT_EQ(got->done, !sender_pending);
    if (c.sender == Sender::sends_while_parked) {
      EXPECT_TRUE(kept->send("hello"));
    }
    if (c.sender == Sender::dropped_while_parked) kept.reset();
    EXPECT_EQ(finish(context, got), c.expected);
  }
}

// A send reports whether it was accepted: it returns false once the receiver is gone or a value
// was already sent. The refused 2 must not replace the 1.
TEST(async_oneshot, send_is_harmless_after_the_receiver_is_gone_or_a_first_send) {
  auto [sender, receiver] = make_oneshot<std::unique_ptr<int>>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(std::make_unique<int>(1)));

  auto [sender2, receiver2] = make_oneshot<int>();
  EXPECT_TRUE(sender2.send(1));
  EXPECT_FALSE(sender2.send(2));
  // Blocking on the only thread is fine here, because the value is already there and wait() has
  // nothing to wait for.
  EXPECT_EQ(receiver2.wait(), 1);
  EXPECT_EQ(receiver2.wait(), std::nullopt) << "the value is taken once";
}

TEST(async_oneshot, value_crosses_threads_to_a_parked_receiver) {
  asio::io_context context;
  auto [sender, receiver] = make_oneshot<std::string>();
  auto got = start(context.get_executor(), receive(receiver));
  settle(context);
  // The thread takes ownership of the sender. The lambda is mutable because its captures would
  // otherwise be const, and the captured sender could not be used to send.
  std::thread other([s = std::move(sender)]() mutable { s.send("from another thread"); });
  EXPECT_EQ(finish(context, got), "from another thread");
  other.join();
}

TEST(async_oneshot, blocking_wait_sees_value_or_closure_from_another_thread) {
  for (const bool sends : {true, false}) {
    SCOPED_TRACE(sends ? "sends" : "drops");
    auto [sender, receiver] = make_oneshot<int>();
    // When sends is false, the thread does nothing with the sender, which is destroyed along with
    // the lambda when the thread is done. That alone must wake wait() with an empty optional.
    std::thread other([s = std::move(sender), sends]() mutable {
      if (sends) s.send(7);
    });
    EXPECT_EQ(receiver.wait(), sends ? std::optional<int>(7) : std::nullopt);
    other.join();
  }
}

// Cancelling takes the waiter away but does not close the channel: the later send is accepted, and
// a second receive on the same receiver gets its value.
TEST(async_oneshot, cancelled_receive_leaves_the_value_for_the_next_one) {
  asio::io_context context;
  auto [sender, receiver] = make_oneshot<std::string>();
  asio::cancellation_signal cancel;
  auto first = start(context.get_executor(), receive(receiver), &cancel);
  settle(context);
  cancel.emit(asio::cancellation_type::terminal);
  try {
    finish(context, first);
    ADD_FAILURE() << "the cancelled receive() completed";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_TRUE(sender.send("kept"));
  EXPECT_EQ(run(context, receive(receiver)), "kept");
}

}  // namespace
