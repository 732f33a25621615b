/*
 * Checks the bounded queue that hands audio packets from a producer to a consumer. A push never
 * waits: it is accepted, or it reports overflow or closure, while `wait_pop` blocks on an open,
 * empty queue. Overflow and `close` both end intake for good but leave queued packets to be
 * drained, after which `wait_pop` returns empty. Buffers travel back the other way through
 * `recycle` and `take_buffer`.
 */
#include "speaker/audio_clock/packet_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace ac = speaker::audio_clock;

// `at` serves as a serial number by which the tests recognise a packet.
ac::AudioPacket queue_test_packet(std::int64_t at) { return {{0.25f, -0.25f}, at}; }

TEST(audio_packet_queue, the_65th_push_saturates_and_the_64_queued_still_drain) {
  ac::AudioPacketQueue queue(64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(queue.try_push(queue_test_packet(i)), ac::AudioPacketPushResult::Accepted) << i;
  }
  EXPECT_EQ(queue.depth(), 64u);
  EXPECT_EQ(queue.try_push(queue_test_packet(64)), ac::AudioPacketPushResult::Saturated);
  EXPECT_EQ(queue.state(), ac::QueueState::saturated);
  // Overflow is reported once; later pushes find the queue shut and get `Closed`, even though its
  // state stays `saturated`.
  EXPECT_EQ(queue.try_push(queue_test_packet(65)), ac::AudioPacketPushResult::Closed);
  queue.close();
  EXPECT_EQ(queue.state(), ac::QueueState::saturated) << "close keeps an overflow visible";
  for (int i = 0; i < 64; ++i) {
    const std::optional<ac::AudioPacket> p = queue.wait_pop();
    ASSERT_TRUE(p.has_value()) << i;
    EXPECT_EQ(p->captured_at_ms, i);
  }
  // No packet is left and none can arrive, so this returns empty at once instead of blocking.
  EXPECT_FALSE(queue.wait_pop().has_value());
  EXPECT_EQ(queue.depth(), 0u);
}

TEST(audio_packet_queue, close_refuses_pushes_at_once_but_delivers_what_was_queued) {
  ac::AudioPacketQueue queue(4);
  ASSERT_EQ(queue.try_push(queue_test_packet(7)), ac::AudioPacketPushResult::Accepted);
  queue.close();
  queue.close();  // idempotent
  EXPECT_EQ(queue.state(), ac::QueueState::closed);
  EXPECT_EQ(queue.try_push(queue_test_packet(8)), ac::AudioPacketPushResult::Closed);
  ASSERT_EQ(queue.wait_pop()->captured_at_ms, 7);
  EXPECT_FALSE(queue.wait_pop().has_value());
}

TEST(audio_packet_queue, mark_saturated_moves_only_an_open_queue) {
  ac::AudioPacketQueue open(2), closed(2);
  open.mark_saturated();
  EXPECT_EQ(open.state(), ac::QueueState::saturated);
  closed.close();
  closed.mark_saturated();
  EXPECT_EQ(closed.state(), ac::QueueState::closed);
}

TEST(audio_packet_queue, a_waiting_consumer_ends_when_the_queue_is_closed) {
  ac::AudioPacketQueue queue(4);
  // Starts out filled, so that an empty value at the end can only come from `wait_pop`. The close
  // may land before or during the wait; the result is the same.
  std::optional<ac::AudioPacket> got = queue_test_packet(1);
  std::thread consumer([&] { got = queue.wait_pop(); });
  queue.close();
  consumer.join();
  EXPECT_FALSE(got.has_value());
}

TEST(audio_packet_queue, a_waiting_consumer_gets_a_packet_pushed_from_another_thread) {
  ac::AudioPacketQueue queue(4);
  std::optional<ac::AudioPacket> got;
  std::thread consumer([&] { got = queue.wait_pop(); });
  ASSERT_EQ(queue.try_push(queue_test_packet(42)), ac::AudioPacketPushResult::Accepted);
  consumer.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->captured_at_ms, 42);
}

TEST(audio_packet_queue, recycled_buffers_come_back_to_the_producer_with_their_room) {
  ac::AudioPacketQueue queue(2, 100);
  // Drain the spares made at creation, then hand one back.
  std::vector<std::vector<float>> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(queue.take_buffer());
  std::vector<float> used;
  used.reserve(777);
  used.assign(3, 1.0f);
  // Moving a vector keeps its storage, so the same address coming back proves that the buffer was
  // reused and not reallocated.
  const float* data = used.data();
  queue.recycle(std::move(used));
  std::vector<float> again = queue.take_buffer();
  EXPECT_EQ(again.data(), data);
  EXPECT_TRUE(again.empty());
  EXPECT_GE(again.capacity(), 777u);
}

}  // namespace
