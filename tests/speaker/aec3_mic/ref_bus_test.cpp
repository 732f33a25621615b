/*
 * Checks the process-wide bus that carries system audio from the publishing callback to the echo
 * canceller. `publish_reference` mixes a block down to mono and queues it while `AEC3_ACTIVE` is
 * set, and `take_reference` empties the queue. Most tests do both on one thread; the last two hold
 * the bus mutex while a second thread publishes, to show that the publisher never waits and
 * carries its blocks over to a later publish.
 */
#include "speaker/aec3_mic/ref_bus.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace speaker::aec3_mic {
namespace {

// Flag and bus are global and outlive a test. The flag is lowered before the final clear, and the
// first test relies on finding it down.
class RefBusTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_reference(); }
  void TearDown() override {
    AEC3_ACTIVE.store(false);
    clear_reference();
  }
};

// Counting empties the bus, so a second call in a row returns 0.
std::size_t queued_samples() {
  std::size_t total = 0;
  for (const RefChunk& chunk : take_reference()) total += chunk.samples.size();
  return total;
}

TEST_F(RefBusTest, NothingIsQueuedWhileNoEngineRuns) {
  const std::vector<float> block(480, 0.5f);
  publish_reference(block, 48000, 1);
  EXPECT_EQ(queued_samples(), 0u);
}

TEST_F(RefBusTest, EmptyBlocksAndRateZeroAreIgnored) {
  AEC3_ACTIVE.store(true);
  publish_reference({}, 48000, 1);
  const std::vector<float> block(10, 0.5f);
  publish_reference(block, 0, 1);
  EXPECT_EQ(queued_samples(), 0u);
}

TEST_F(RefBusTest, InterleavedFramesAreAveragedAndAPartialFrameDividedByAll) {
  AEC3_ACTIVE.store(true);
  // Five samples in two channels are two full frames and a lone 0.6. That last one is still
  // divided by 2, giving 0.3 and not 0.6.
  const std::vector<float> stereo{0.2f, 0.4f, -1.0f, 1.0f, 0.6f};
  publish_reference(stereo, 44100, 2);
  auto chunks = take_reference();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sample_rate, 44100u);
  ASSERT_EQ(chunks[0].samples.size(), 3u);
  EXPECT_FLOAT_EQ(chunks[0].samples[0], 0.3f);
  EXPECT_FLOAT_EQ(chunks[0].samples[1], 0.0f);
  EXPECT_FLOAT_EQ(chunks[0].samples[2], 0.3f);
}

TEST_F(RefBusTest, OldestChunksGoUntilTheNewOneFits) {
  AEC3_ACTIVE.store(true);
  for (int i = 0; i < 95; ++i) publish_reference(std::vector<float>(1000, float(i)), 48000, 1);
  publish_reference(std::vector<float>(2000, 7.0f), 48000, 1);
  auto chunks = take_reference();
  // 95000 + 2000 is over 96000: the oldest chunk goes (94000 + 2000 fits).
  ASSERT_EQ(chunks.size(), 95u);
  // Chunks were filled with their index, so 1.0 in front shows that just chunk 0 went. The
  // remaining 94000 + 2000 is exactly 96000, which still fits.
  EXPECT_EQ(chunks.front().samples.front(), 1.0f);
  EXPECT_EQ(chunks.back().samples.size(), 2000u);
}

TEST_F(RefBusTest, AChunkLongerThanTheBusStaysAlone) {
  AEC3_ACTIVE.store(true);
  publish_reference(std::vector<float>(10, 1.0f), 48000, 1);
  // No eviction can make room for 100000 samples; the older chunk goes and the long one is queued
  // whole.
  publish_reference(std::vector<float>(100000, 2.0f), 48000, 1);
  auto chunks = take_reference();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].samples.size(), 100000u);
}

// The system-audio callback's thread: publishes `held` while the test holds
// the bus, then, once the bus is free again, publishes `after` (with the
// engine stopped and started again in between when asked).
void publish_around_a_held_bus(const std::vector<std::vector<float>>& held,
                               const std::vector<std::vector<float>>& after,
                               bool pause_engine_between = false) {
  std::promise<void> published;
  std::promise<void> released;
  // The bus is held before the publisher starts.
  std::unique_lock lock(ref_bus().mutex);
  std::thread publisher([&] {
    for (const std::vector<float>& block : held) publish_reference(block, 48000, 1);
    published.set_value();
    released.get_future().wait();
    if (pause_engine_between) {
      AEC3_ACTIVE.store(false);
      // Publishing while the flag is down lets the publisher notice the stop. This block must not
      // be queued either, which its value 7 would reveal.
      publish_reference(std::vector<float>(7, 7.0f), 48000, 1);
      AEC3_ACTIVE.store(true);
    }
    for (const std::vector<float>& block : after) publish_reference(block, 48000, 1);
  });
  // The publisher returns without waiting for the bus.
  published.get_future().wait();
  EXPECT_TRUE(ref_bus().chunks.empty());
  lock.unlock();
  released.set_value();
  publisher.join();
}

// Takes the first sample of each chunk as its label, emptying the bus. A chunk must not be empty,
// as `front` needs an element.
std::vector<float> first_samples() {
  std::vector<float> firsts;
  for (const RefChunk& chunk : take_reference()) firsts.push_back(chunk.samples.front());
  return firsts;
}

TEST_F(RefBusTest, BlocksThatMeetABusyBusComeInOrderWithTheNextPublish) {
  AEC3_ACTIVE.store(true);
  publish_around_a_held_bus({std::vector<float>(10, 1.0f), std::vector<float>(20, 2.0f)},
                            {std::vector<float>(30, 3.0f)});
  EXPECT_EQ(first_samples(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST_F(RefBusTest, BlocksCarriedWhileTheEngineStopsAreForgotten) {
  AEC3_ACTIVE.store(true);
  publish_around_a_held_bus({std::vector<float>(10, 1.0f)}, {std::vector<float>(30, 3.0f)}, true);
  EXPECT_EQ(first_samples(), (std::vector<float>{3.0f}));
}

}  // namespace
}  // namespace speaker::aec3_mic
