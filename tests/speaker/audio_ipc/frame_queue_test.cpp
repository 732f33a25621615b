// The hand-off between capture threads and the channel's worker: order, the
// bound, disconnection both ways, and the worker's wait for the rest of a batch.
#include "speaker/audio_ipc/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

namespace ai = speaker::audio_ipc;
using QueueClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ai::AudioPcmFrame queue_frame(std::uint64_t stamp) {
  ai::AudioPcmFrame f;
  f.timestamp_ms = stamp;
  f.payload = {static_cast<std::uint8_t>(stamp), 0};
  return f;
}

std::vector<std::uint64_t> stamps(const std::vector<ai::AudioPcmFrame>& frames) {
  std::vector<std::uint64_t> out;
  for (const ai::AudioPcmFrame& f : frames) out.push_back(f.timestamp_ms);
  return out;
}

TEST(frame_queue, refuses_beyond_capacity_and_keeps_the_refused_frame) {
  ai::FrameQueue queue(2);
  for (std::uint64_t i = 1; i <= 2; ++i) {
    ai::AudioPcmFrame f = queue_frame(i);
    EXPECT_EQ(queue.offer(f), ai::FrameQueue::Offer::accepted);
  }
  ai::AudioPcmFrame third = queue_frame(3);
  EXPECT_EQ(queue.offer(third), ai::FrameQueue::Offer::full);
  EXPECT_EQ(third.timestamp_ms, 3u);
  EXPECT_EQ(third.payload.size(), 2u);  // untouched, the caller still owns it
}

// take_up_to with a deadline already passed: what is queued, up to the count.
TEST(frame_queue, take_up_to_takes_what_is_queued_at_the_deadline) {
  struct Case {
    std::size_t queued;
    std::size_t count;
    std::vector<std::uint64_t> taken;
  };
  const Case cases[] = {
      {0, 3, {}},
      {2, 3, {1, 2}},
      {3, 3, {1, 2, 3}},
      {5, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.count << " wanted");
    ai::FrameQueue queue(8);
    for (std::uint64_t i = 1; i <= c.queued; ++i) {
      ai::AudioPcmFrame f = queue_frame(i);
      ASSERT_EQ(queue.offer(f), ai::FrameQueue::Offer::accepted);
    }
    std::vector<ai::AudioPcmFrame> out;
    EXPECT_EQ(queue.take_up_to(c.count, out, QueueClock::now()), c.taken.size());
    EXPECT_EQ(stamps(out), c.taken);
    // What was left stays queued, in order.
    ai::AudioPcmFrame next;
    if (c.queued > c.count) {
      ASSERT_EQ(queue.take(next, QueueClock::now()), ai::FrameQueue::Take::frame);
      EXPECT_EQ(next.timestamp_ms, c.count + 1);
    } else {
      EXPECT_EQ(queue.take(next, QueueClock::now()), ai::FrameQueue::Take::timeout);
    }
  }
}

// The receiver waits for the whole rest of a batch: frames offered one by one
// from another thread all arrive, in order, before the (far) deadline.
TEST(frame_queue, take_up_to_returns_once_the_frames_it_waits_for_are_queued) {
  ai::FrameQueue queue(8);
  std::thread sender([&queue] {
    for (std::uint64_t i = 1; i <= 3; ++i) {
      ai::AudioPcmFrame f = queue_frame(i);
      EXPECT_EQ(queue.offer(f), ai::FrameQueue::Offer::accepted);
    }
  });
  std::vector<ai::AudioPcmFrame> out;
  EXPECT_EQ(queue.take_up_to(3, out, QueueClock::now() + 60s), 3u);
  sender.join();
  EXPECT_EQ(stamps(out), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(frame_queue, gone_senders_leave_what_they_queued_to_the_receiver) {
  ai::FrameQueue queue(8);
  ai::AudioPcmFrame f = queue_frame(1);
  ASSERT_EQ(queue.offer(f), ai::FrameQueue::Offer::accepted);
  queue.close_senders();
  std::vector<ai::AudioPcmFrame> out;
  // Fewer than wanted, without waiting for the deadline.
  EXPECT_EQ(queue.take_up_to(3, out, QueueClock::now() + 60s), 1u);
  EXPECT_EQ(stamps(out), (std::vector<std::uint64_t>{1}));
  ai::AudioPcmFrame next;
  EXPECT_EQ(queue.take(next, QueueClock::now() + 60s), ai::FrameQueue::Take::disconnected);
}

TEST(frame_queue, a_gone_receiver_drops_the_queue_and_refuses_senders) {
  ai::FrameQueue queue(8);
  ai::AudioPcmFrame f = queue_frame(1);
  ASSERT_EQ(queue.offer(f), ai::FrameQueue::Offer::accepted);
  queue.close_receiver();
  ai::AudioPcmFrame late = queue_frame(2);
  EXPECT_EQ(queue.offer(late), ai::FrameQueue::Offer::disconnected);
}

}  // namespace
