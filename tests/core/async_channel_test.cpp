/*
 * Checks a bounded channel whose copies all share one queue: sends wait while it is full, receives
 * wait while it is empty, and close() refuses new values but lets queued ones out. Most tests use
 * one io_context on the test thread and call settle() after start(), so that an operation is known
 * to be waiting before the next step. Values are small integers, which lets the expected vectors
 * show order, loss and duplication at once. The last test repeats this on a four-thread Runtime,
 * where only the order within one producer is fixed.
 */
#include "core/async_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "core/async_test_support.h"
#include "core/runtime.h"

namespace {

namespace asio = boost::asio;
using core::async::Channel;
using core::async::SendStatus;
using core::async::testing::Ended;
using core::async::testing::finish;
using core::async::testing::run;
using core::async::testing::settle;
using core::async::testing::start;

// The channel is passed by value so that the coroutine frame holds its own handle while suspended;
// the copy still works on the caller's queue.
asio::awaitable<SendStatus> send(Channel<int> channel, int value) {
  co_return co_await channel.send(value);
}

asio::awaitable<std::optional<int>> receive(Channel<int> channel) {
  co_return co_await channel.receive();
}

// Receives until the channel is closed and drained.
asio::awaitable<std::vector<int>> drain(Channel<int> channel) {
  // An empty optional is the only normal way out of the loop, so a drain on a channel that nobody
  // closes keeps waiting.
  std::vector<int> got;
  while (std::optional<int> value = co_await channel.receive()) got.push_back(*value);
  co_return got;
}

TEST(async_channel, try_send_fills_to_capacity_then_reports_full) {
  struct Case {
    std::size_t capacity;
    int offered;
    int accepted;
  };
  // With capacity 0 and no receiver waiting, even the first offer is refused. With capacity 3 and
  // five offers, 0 to 2 are sent, while 3 and 4 report full.
  const Case cases[] = {{0, 1, 0}, {1, 3, 1}, {3, 3, 3}, {3, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Channel<int> channel(c.capacity);
    int accepted = 0;
    for (int i = 0; i < c.offered; ++i) {
      // A copy is moved into the channel so that the loop counter itself is not moved from.
      int value = i;
      const SendStatus status = channel.try_send(std::move(value));
      if (status == SendStatus::sent) ++accepted;
      EXPECT_EQ(status, i < c.accepted ? SendStatus::sent : SendStatus::full);
    }
    EXPECT_EQ(accepted, c.accepted);
  }
}

// With capacity 2, values 1 and 2 are queued and the senders of 3, 4 and 5 wait. Receiving 1 lets
// 3 in, so the queue holds 2 and 3 when close() refuses 4 and 5.
TEST(async_channel, send_waits_while_full_and_resumes_in_order_when_room_appears) {
  asio::io_context context;
  Channel<int> channel(2);
  std::vector<std::shared_ptr<Ended<SendStatus>>> senders;
  for (int value = 1; value <= 5; ++value) {
    senders.push_back(start(context.get_executor(), send(channel, value)));
    // Settling after each start fixes the arrival order, on which the checks by index below
    // depend.
    settle(context);
  }
  EXPECT_TRUE(senders[0]->done && senders[1]->done);
  for (std::size_t i = 2; i < senders.size(); ++i) EXPECT_FALSE(senders[i]->done) << i;

  // Each receive makes room for exactly the oldest waiting sender.
  EXPECT_EQ(run(context, receive(channel)), 1);
  settle(context);
  EXPECT_TRUE(senders[2]->done);
  EXPECT_FALSE(senders[3]->done);

  // Closing comes before the drain, because drain() returns only once the channel is closed and
  // empty.
  channel.close();
  EXPECT_EQ(run(context, drain(channel)), (std::vector<int>{2, 3}));
  EXPECT_EQ(finish(context, senders[2]), SendStatus::sent);
  EXPECT_EQ(finish(context, senders[3]), SendStatus::closed) << "waiting senders are refused";
  EXPECT_EQ(finish(context, senders[4]), SendStatus::closed);
}

// Closing refuses new values by either send path, yet 1, 2 and 3 stay receivable. Only when they
// are gone does receive() answer with nothing, and it does so without waiting.
TEST(async_channel, close_lets_receivers_drain_then_answers_closed) {
  asio::io_context context;
  Channel<int> channel(4);
  for (int value : {1, 2, 3}) {
    int v = value;
    ASSERT_EQ(channel.try_send(std::move(v)), SendStatus::sent);
  }
  channel.close();
  channel.close();  // idempotent
  EXPECT_TRUE(channel.is_closed());

  int late = 4;
  EXPECT_EQ(channel.try_send(std::move(late)), SendStatus::closed);
  EXPECT_EQ(run(context, send(channel, 5)), SendStatus::closed);
  EXPECT_EQ(run(context, drain(channel)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run(context, receive(channel)), std::nullopt);
}

// Both receivers wait on an empty channel, so this close() has to wake every waiter and not just
// the oldest.
TEST(async_channel, close_wakes_parked_receivers_with_nothing) {
  asio::io_context context;
  Channel<int> channel(1);
  auto first = start(context.get_executor(), receive(channel));
  auto second = start(context.get_executor(), receive(channel));
  settle(context);
  EXPECT_FALSE(first->done || second->done);
  channel.close();
  EXPECT_EQ(finish(context, first), std::nullopt);
  EXPECT_EQ(finish(context, second), std::nullopt);
}

// Without a buffer, a value moves only when a sender and a receiver meet. The test tries both
// orders: a waiting sender met by receive(), then a waiting receiver met by try_send(), which
// would report full if nobody were waiting.
TEST(async_channel, zero_capacity_hands_values_over_directly) {
  asio::io_context context;
  Channel<int> channel(0);
  auto sender = start(context.get_executor(), send(channel, 42));
  settle(context);
  EXPECT_FALSE(sender->done) << "nobody is receiving yet";
  EXPECT_EQ(run(context, receive(channel)), 42);
  EXPECT_EQ(finish(context, sender), SendStatus::sent);

  auto receiver = start(context.get_executor(), receive(channel));
  settle(context);
  int value = 7;
  EXPECT_EQ(channel.try_send(std::move(value)), SendStatus::sent) << "a receiver is waiting";
  EXPECT_EQ(finish(context, receiver), 7);
}

// Cancels a waiting send of 2 and later a waiting receive, then checks that neither left a trace.
// Had the send stayed queued, 2 would show up in the drain; had the receive stayed queued, it
// would have swallowed 3.
TEST(async_channel, cancelled_operations_neither_send_nor_swallow_values) {
  asio::io_context context;
  Channel<int> channel(1);
  int first = 1;
  ASSERT_EQ(channel.try_send(std::move(first)), SendStatus::sent);

  asio::cancellation_signal cancel_send;
  auto blocked = start(context.get_executor(), send(channel, 2), &cancel_send);
  settle(context);
  cancel_send.emit(asio::cancellation_type::terminal);
  EXPECT_THROW(finish(context, blocked), boost::system::system_error);

  // Takes out the 1 that filled the channel, so that the next receive finds it empty and has to
  // wait.
  EXPECT_EQ(run(context, receive(channel)), 1);
  asio::cancellation_signal cancel_receive;
  auto waiting = start(context.get_executor(), receive(channel), &cancel_receive);
  settle(context);
  cancel_receive.emit(asio::cancellation_type::terminal);
  EXPECT_THROW(finish(context, waiting), boost::system::system_error);

  int third = 3;
  EXPECT_EQ(channel.try_send(std::move(third)), SendStatus::sent);
  channel.close();
  EXPECT_EQ(run(context, drain(channel)), (std::vector<int>{3}))
      << "the cancelled send left nothing behind and the cancelled receive took nothing";
}

TEST(async_channel, many_producers_and_consumers_deliver_every_value_once) {
  constexpr int producers = 4;
  constexpr int per_producer = 200;
  core::async::Runtime runtime({.threads = 4});
  runtime.start();
  // Three slots for 800 values force producers and consumers to wait on each other again and
  // again.
  Channel<int> channel(3);

  // The lambda captures nothing and takes its state as parameters, which are stored in the
  // coroutine frame. Captures would stay in the lambda object and could be gone when the coroutine
  // resumes.
  auto produce = [](Channel<int> ch, int base, int count) -> asio::awaitable<void> {
    for (int i = 0; i < count; ++i) {
      if (co_await ch.send(base + i) != SendStatus::sent) co_return;
    }
  };
  std::vector<core::async::JoinHandle<void>> producing;
  for (int p = 0; p < producers; ++p) {
    // Each producer gets its own block of numbers: producer 2 sends 400 to 599, so v / 200 later
    // tells who sent v.
    producing.push_back(runtime.spawn(produce(channel, p * per_producer, per_producer)));
  }
  std::vector<core::async::JoinHandle<std::vector<int>>> consuming;
  for (int c = 0; c < 3; ++c) consuming.push_back(runtime.spawn(drain(channel)));

  // Wait for all producers before closing, since an earlier close() would refuse sends still under
  // way. Without the close() the consumers would never return and the waits below would block.
  for (auto& handle : producing) ASSERT_TRUE(handle.wait().has_value());
  channel.close();
  std::vector<int> all;
  for (auto& handle : consuming) {
    Result<std::vector<int>> got = handle.wait();
    ASSERT_TRUE(got.has_value()) << got.error();
    // One producer's values reach one consumer in the order they were sent.
    for (int p = 0; p < producers; ++p) {
      std::vector<int> from_p;
      std::copy_if(got->begin(), got->end(), std::back_inserter(from_p),
                   [&](int v) { return v / per_producer == p; });
      EXPECT_TRUE(std::is_sorted(from_p.begin(), from_p.end()));
    }
    all.insert(all.end(), got->begin(), got->end());
  }
  std::sort(all.begin(), all.end());
  std::vector<int> expected(producers * per_producer);
  std::iota(expected.begin(), expected.end(), 0);
  // Comparing the sorted values with 0 to 799 catches a lost value as well as one delivered twice.
  EXPECT_EQ(all, expected);
}

}  // namespace
