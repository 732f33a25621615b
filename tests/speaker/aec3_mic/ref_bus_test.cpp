#include "speaker/aec3_mic/ref_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace speaker::aec3_mic {
namespace {

class RefBusTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_reference(); }
  void TearDown() override {
    AEC3_ACTIVE.store(false);
    clear_reference();
  }
};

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
  EXPECT_EQ(chunks.front().samples.front(), 1.0f);
  EXPECT_EQ(chunks.back().samples.size(), 2000u);
}

TEST_F(RefBusTest, AChunkLongerThanTheBusStaysAlone) {
  AEC3_ACTIVE.store(true);
  publish_reference(std::vector<float>(10, 1.0f), 48000, 1);
  publish_reference(std::vector<float>(100000, 2.0f), 48000, 1);
  auto chunks = take_reference();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].samples.size(), 100000u);
}

TEST_F(RefBusTest, ABusHeldElsewhereDropsTheBlock) {
  AEC3_ACTIVE.store(true);
  {
    std::lock_guard held(ref_bus().mutex);
    publish_reference(std::vector<float>(10, 1.0f), 48000, 1);
  }
  EXPECT_EQ(queued_samples(), 0u);
}

}  // namespace
}  // namespace speaker::aec3_mic
