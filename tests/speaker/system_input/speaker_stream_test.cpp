/*
 * Exercises a SpeakerStream from opening to destruction on a fake audio server. Blocks pushed to
 * the default sink's monitor are mixed to mono and held until read() takes them, while wait()
 * reports samples, a timeout or wake, the end of the stream, or a changed default output. The
 * fixture opens the stream, feeds it, runs single waits to completion and drains it. Some tests
 * push, wake or switch the sink from a second thread to meet a wait that may already be parked.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

#include "speaker/system_input/speaker_input.h"
#include "support/fake_audio.h"

namespace speaker::system_input {
namespace {

using namespace std::chrono_literals;
using platform::audio::fake::FakeAudioServer;
using Wait = SpeakerStream::Wait;

class SpeakerStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_->add_sink("speakers", 48000, 2);
    server_->set_default_sink("speakers");
  }
  // Uses EXPECT because gtest's fatal ASSERT needs a function that returns void. stream() is
  // called on an rvalue, so the input is spent once the stream is open.
  std::unique_ptr<SpeakerStream> open() {
    auto input = SpeakerInput::create(server_, std::nullopt);
    EXPECT_TRUE(input) << input.error();
    auto stream = std::move(*input).stream();
    EXPECT_TRUE(stream) << stream.error();
    return std::move(*stream);
  }
  // Pushes `frames` mono frames of `value` (as stereo) to the monitor.
  void push_mono(std::size_t frames, float value) {
    // Both channels carry the same value, so the mono mix gives it back unchanged.
    std::vector<float> stereo(frames * 2, value);
    server_->push("speakers.monitor", stereo, 2);
  }
  // Every wait of a stream runs on one executor, as in a capture task.
  Wait wait_on(SpeakerStream& stream, std::chrono::milliseconds timeout) {
    boost::asio::io_context& context = io_;
    // run() leaves the context stopped when its work runs out; without a restart the next run()
    // would return at once and the wait would never execute.
    context.restart();
    Wait result = Wait::timed_out;
    boost::asio::co_spawn(context, stream.wait(timeout), [&](std::exception_ptr failure, Wait got) {
      // Leaves through context.run(), so an exception in the wait reaches the calling test.
      if (failure) std::rethrow_exception(failure);
      result = got;
    });
    context.run();
    return result;
  }
  // Reads until the stream has nothing left. A full ring of 131072 samples takes two reads of
  // 65536 and an empty third one.
  static std::size_t drain(SpeakerStream& stream) {
    std::vector<float> out(65536);
    std::size_t total = 0;
    while (std::size_t n = stream.read(out)) total += n;
    return total;
  }
  boost::asio::io_context io_;  // outlives the streams, which are locals of each test
  std::shared_ptr<FakeAudioServer> server_ = std::make_shared<FakeAudioServer>();
};

TEST_F(SpeakerStreamTest, RecordsTheDefaultSinksMonitorWithoutMoving) {
  auto stream = open();
  EXPECT_EQ(stream->device_uid(), "speakers");
  EXPECT_EQ(stream->sample_rate(), 48000u);
  const auto options = server_->last_record_options();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->source, "speakers.monitor");
  EXPECT_EQ(options->rate, 48000u);
  EXPECT_EQ(options->channels, 2);
  EXPECT_EQ(options->format, platform::audio::SampleFormat::float32);
  EXPECT_TRUE(options->dont_move);
}

// The default sink is needed even when an identifier is passed in, and a failed query hands on the
// server's own message.
TEST_F(SpeakerStreamTest, CreationFailsWithoutADefaultSink) {
  server_->set_default_sink("");
  EXPECT_EQ(SpeakerInput::create(server_, "abc").error(), "no default output device");
  server_->set_default_sink("speakers");
  server_->fail_queries("Connection refused");
  EXPECT_EQ(SpeakerInput::create(server_, std::nullopt).error(), "Connection refused");
}

// Creating the input doesn't start the recording, so the server's refusal appears only when
// stream() is called.
TEST_F(SpeakerStreamTest, AFailedRecordIsTheStreamsError) {
  server_->fail_record("No such entity");
  auto input = SpeakerInput::create(server_, std::nullopt);
  ASSERT_TRUE(input);
  EXPECT_EQ(std::move(*input).stream().error(), "No such entity");
}

// Each frame is averaged: (0.5 + 0.25) / 2 = 0.375.
TEST_F(SpeakerStreamTest, StereoBlocksArriveAsMono) {
  auto stream = open();
  const std::vector<float> stereo{0.5f, 0.25f, -0.5f, -0.25f};
  server_->push("speakers.monitor", stereo, 2);
  std::vector<float> out(8);
  ASSERT_EQ(stream->read(out), 2u);
  EXPECT_FLOAT_EQ(out[0], 0.375f);
  EXPECT_FLOAT_EQ(out[1], -0.375f);
}

// The first push fills the ring exactly, so each later block of 10 overflows and adds nothing to
// the drain. Fifty such blocks in a row are tolerated and the 51st ends the stream, but ended()
// stays false until the waiting samples have been read.
TEST_F(SpeakerStreamTest, MoreThanFiftyOverflowingBlocksEndTheStreamAfterTheDrain) {
  for (const int overflowing : {50, 51}) {
    SCOPED_TRACE(overflowing);
    auto stream = open();
    push_mono(131072, 0.1f);
    for (int i = 0; i < overflowing; ++i) push_mono(10, 0.1f);
    EXPECT_FALSE(stream->ended());  // samples still wait
    EXPECT_EQ(drain(*stream), 131072u);
    EXPECT_EQ(stream->ended(), overflowing == 51);
    if (overflowing == 51) {
      EXPECT_EQ(wait_on(*stream, 10s), Wait::ended);
    }
  }
}

// Reading 10 samples frees room for exactly one block. That block breaks the streak, so 100
// overflowing blocks in all still leave the stream running, since no more than 50 came in a row.
TEST_F(SpeakerStreamTest, OneBlockThatFitsResetsTheOverflowStreak) {
  auto stream = open();
  push_mono(131072, 0.1f);
  for (int i = 0; i < 50; ++i) push_mono(10, 0.1f);
  std::vector<float> out(10);
  stream->read(out);
  push_mono(10, 0.1f);  // fits
  for (int i = 0; i < 50; ++i) push_mono(10, 0.1f);
  EXPECT_EQ(drain(*stream), 131072u);
  EXPECT_FALSE(stream->ended());
}

// The 200 blocks of 480 make 96000 samples, which fit in the ring, so no overflow takes part in
// the result.
TEST_F(SpeakerStreamTest, SilenceNeverEndsTheStream) {
  auto stream = open();
  for (int i = 0; i < 200; ++i) push_mono(480, 0.0f);
  EXPECT_EQ(drain(*stream), 96000u);
  EXPECT_FALSE(stream->ended());
}

// Samples recorded before the removal are still delivered: the wait reports ready first, and ended
// only after the drain.
TEST_F(SpeakerStreamTest, ARemovedSinkEndsTheStreamOnceDrained) {
  auto stream = open();
  push_mono(100, 0.2f);
  server_->remove_device("speakers");
  EXPECT_FALSE(stream->ended());
  EXPECT_EQ(wait_on(*stream, 10s), Wait::ready);
  EXPECT_EQ(drain(*stream), 100u);
  EXPECT_EQ(wait_on(*stream, 10s), Wait::ended);
}

TEST_F(SpeakerStreamTest, WaitingEndsOnSamplesOnTimeoutAndOnWake) {
  auto stream = open();
  EXPECT_EQ(wait_on(*stream, 1ms), Wait::timed_out);
  push_mono(1, 0.2f);
  EXPECT_EQ(wait_on(*stream, 10s), Wait::ready);  // waiting samples: no parking
  drain(*stream);

  std::thread producer([&] {
    // Pushes until the consumer is woken; a wait that missed the push would
    // sit out its full 30 s.
    push_mono(480, 0.2f);
  });
  EXPECT_EQ(wait_on(*stream, 30s), Wait::ready);
  producer.join();
  // Leftover samples would make the next wait return ready before the wake could be seen.
  drain(*stream);

  // A wake without samples is reported as timed_out, the same result as a real timeout.
  std::thread waker([&] { stream->wake(); });
  EXPECT_EQ(wait_on(*stream, 30s), Wait::timed_out);
  waker.join();
  stream->wake();  // before the wait begins: not lost
  EXPECT_EQ(wait_on(*stream, 30s), Wait::timed_out);
}

TEST_F(SpeakerStreamTest, APushJustBeforeTheConsumerParksIsNotMissed) {
  auto stream = open();
  // The push lands after the wait's first look at the ring, before it parks:
  // the producer sees no parked consumer and wakes nobody, so only the
  // consumer's second look can find the samples (a miss would sit out the hour).
  stream->set_before_park_for_tests([this] { push_mono(480, 0.2f); });
  EXPECT_EQ(wait_on(*stream, std::chrono::hours(1)), Wait::ready);
}

TEST_F(SpeakerStreamTest, AnotherDefaultOutputEndsEveryWaitWithRouteChanged) {
  server_->add_sink("headset", 44100, 2);
  auto stream = open();
  push_mono(480, 0.2f);
  EXPECT_FALSE(stream->route_changed());
  // A lost connection tells nothing of the route.
  server_->fail_queries("Connection refused");
  server_->fail_queries(std::nullopt);
  EXPECT_FALSE(stream->route_changed());
  EXPECT_EQ(wait_on(*stream, 10s), Wait::ready);

  std::thread user([&] { server_->set_default_sink("headset"); });
  // Joined before the checks, so the switch is complete and the result doesn't depend on thread
  // timing.
  user.join();
  // Even with samples waiting, and on every later wait.
  EXPECT_TRUE(stream->route_changed());
  EXPECT_EQ(wait_on(*stream, 30s), Wait::route_changed);
  EXPECT_EQ(wait_on(*stream, 30s), Wait::route_changed);
}

// The switch may land before or after the wait parks, and must end it either way; a missed one
// would sit out the hour.
TEST_F(SpeakerStreamTest, AParkedWaitWakesForTheRouteChange) {
  server_->add_sink("headset", 44100, 2);
  auto stream = open();
  std::thread user([&] { server_->set_default_sink("headset"); });
  EXPECT_EQ(wait_on(*stream, std::chrono::hours(1)), Wait::route_changed);
  user.join();
}

// The input already holds the sink that was the default at create(), so a switch before stream()
// still counts as a route change.
TEST_F(SpeakerStreamTest, AChangeBeforeTheStreamStartedIsSeen) {
  server_->add_sink("headset", 44100, 2);
  auto input = SpeakerInput::create(server_, std::nullopt);
  ASSERT_TRUE(input);
  server_->set_default_sink("headset");
  auto stream = std::move(*input).stream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(wait_on(**stream, 10s), Wait::route_changed);
}

TEST_F(SpeakerStreamTest, DestroyingTheStreamClosesItsRecording) {
  auto stream = open();
  EXPECT_EQ(server_->open_streams(), 1u);
  stream.reset();
  EXPECT_EQ(server_->open_streams(), 0u);
  // Nothing records the monitor any more, so the push reaches no stream and returns 0.
  EXPECT_EQ(server_->push("speakers.monitor", std::vector<float>(4, 0.1f), 2), 0u);
  server_->set_default_sink("elsewhere");  // its device events ended with it
}

}  // namespace
}  // namespace speaker::system_input
