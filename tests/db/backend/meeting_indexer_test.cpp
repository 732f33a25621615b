// The live ingest worker's chunking on a scripted queue and clock: cuts on
// speaker, source kind, 600 bytes, the 15 s idle rule and the end; long chunks
// kept as pieces; the slot's hand-off rules.
#include "db/backend/meeting_indexer.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"

namespace {

namespace indexer = db::backend::meeting_indexer;
using indexer::TranscriptTurn;
using indexer::Wake;

TranscriptTurn turn(std::string speaker, std::string text, std::string kind = "transcript",
                    bool verified = false, std::int64_t timestamp = 100) {
  return {.speaker_id = std::move(speaker),
          .text = std::move(text),
          .timestamp = timestamp,
          .verified = verified,
          .entry_type = "chat",
          .source_kind = std::move(kind)};
}

// One step of the script: take the next queued turn, or let the idle tick fire
// after moving the clock.
struct Step {
  bool tick = false;
  std::chrono::seconds advance{0};
};
constexpr Step take{};
Step tick_after(std::chrono::seconds s) { return {true, s}; }

struct Stored {
  std::string text;
  std::string speaker;
  std::string kind;
  bool verified = false;
  std::int64_t timestamp = 0;
};

std::vector<Stored> run_script(std::vector<TranscriptTurn> turns, std::deque<Step> script) {
  core::clock::ManualClock clock;
  core::async::Channel<TranscriptTurn> channel(indexer::queue_capacity);
  for (TranscriptTurn& t : turns)
    EXPECT_EQ(channel.try_send(std::move(t)), core::async::SendStatus::sent);
  channel.close();
  std::vector<Stored> stored;
  indexer::WorkerOptions options;
  options.clock = &clock;
  options.wait =
      [&](const core::async::Channel<TranscriptTurn>& ch) -> boost::asio::awaitable<Wake> {
    if (!script.empty() && script.front().tick) {
      clock.advance(script.front().advance);
      script.pop_front();
      co_return Wake{Wake::Kind::timer, std::nullopt};
    }
    if (!script.empty()) script.pop_front();
    std::optional<TranscriptTurn> next = co_await ch.receive();
    if (!next.has_value()) co_return Wake{Wake::Kind::closed, std::nullopt};
    co_return Wake{Wake::Kind::turn, std::move(next)};
  };
  options.store = [&](rag::indexer::Chunk chunk,
                      std::string meeting) -> boost::asio::awaitable<Result<std::string>> {
    EXPECT_EQ(meeting, "meet-1");
    stored.push_back(
        {chunk.text, chunk.speaker_id, chunk.source_kind, chunk.verified, chunk.timestamp});
    co_return "id-" + std::to_string(stored.size());
  };
  boost::asio::io_context context;
  boost::asio::co_spawn(context, indexer::run_worker("meet-1", channel, options),
                        boost::asio::detached);
  context.run();
  return stored;
}

std::vector<std::string> texts(const std::vector<Stored>& stored) {
  std::vector<std::string> out;
  for (const Stored& s : stored) out.push_back(s.text);
  return out;
}

TEST(MeetingIndexerWorker, CutsChunksBySpeakerSourceSizeAndEnd) {
  struct Case {
    std::string name;
    std::vector<TranscriptTurn> turns;
    std::vector<std::string> chunks;
  };
  const std::string big(590, 'x');
  const Case cases[] = {
      {"speaker change",
       {turn("X", "alpha words here"), turn("X", " beta words here "),
        turn("Y", "gamma words here")},
       {"alpha words here beta words here", "gamma words here"}},
      {"source change",
       {turn("X", "spoken words first"), turn("X", "typed question now", "user_prompt")},
       {"spoken words first", "typed question now"}},
      {"size over 600", {turn("X", big), turn("X", "0123456789a")}, {big, "0123456789a"}},
      {"exactly 600 stays together",
       {turn("X", big), turn("X", "0123456789")},
       {big + " 0123456789"}},
      {"blank turns add nothing",
       {turn("X", "real words here"), turn("X", "   ")},
       {"real words here"}},
      {"filtered chunk dropped",
       {turn("X", "short"), turn("Y", "long enough to keep")},
       {"long enough to keep"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(run_script(c.turns, {})), c.chunks) << c.name;
  }
}

TEST(MeetingIndexerWorker, ChunkTakesTheFirstTurnAndAnyVerified) {
  const auto stored = run_script({turn("X", "first words of it", "transcript", false, 7),
                                  turn("X", "second words of it", "transcript", true, 9)},
                                 {});
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_TRUE(stored[0].verified);
  EXPECT_EQ(stored[0].timestamp, 7);
  EXPECT_EQ(stored[0].speaker, "X");
}

TEST(MeetingIndexerWorker, IdleRuleCountsFromTheLastFlush) {
  // Two turns, ticks before and after 15 s; then a third turn after the flush.
  const auto stored = run_script(
      {turn("X", "early words here"), turn("X", "more words here"), turn("X", "later words here")},
      {take, take, tick_after(std::chrono::seconds(14)), tick_after(std::chrono::seconds(1)),
       take});
  EXPECT_EQ(texts(stored),
            (std::vector<std::string>{"early words here more words here", "later words here"}));
}

TEST(MeetingIndexerWorker, AnOverlongTurnIsKeptInPieces) {
  std::string long_turn;
  while (long_turn.size() < 3000) long_turn += "word" + std::to_string(long_turn.size()) + " ";
  const auto stored = run_script({turn("X", long_turn)}, {});
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_LE(stored[0].text.size(), 2000U);
  EXPECT_EQ(stored[0].text + " " + stored[1].text,
            std::string(long_turn.substr(0, long_turn.size() - 1)));
}

TEST(MeetingIndexerSlot, SubmitsOnlyToTheRunningMeetingsWorker) {
  EXPECT_FALSE(indexer::try_submit(turn("X", "no worker yet"), "m1"));
  std::vector<std::string> stored;
  indexer::WorkerOptions options;
  options.store = [&](rag::indexer::Chunk chunk,
                      std::string meeting) -> boost::asio::awaitable<Result<std::string>> {
    stored.push_back(meeting + ":" + chunk.text);
    co_return std::string("id");
  };
  indexer::set_worker_options(options);
  core::async::runtime().spawn(indexer::start_for_meeting("m1")).wait();
  EXPECT_EQ(indexer::active_meeting(), "m1");
  EXPECT_TRUE(indexer::try_submit(turn("X", "a turn of meeting one"), "m1"));
  EXPECT_FALSE(indexer::try_submit(turn("X", "a turn of another meeting"), "m2"));
  core::async::runtime().spawn(indexer::start_for_meeting("m1")).wait();  // no-op
  core::async::runtime().spawn(indexer::stop()).wait();
  EXPECT_EQ(indexer::active_meeting(), std::nullopt);
  EXPECT_FALSE(indexer::try_submit(turn("X", "after the end"), "m1"));
  indexer::set_worker_options({});
  EXPECT_EQ(stored, std::vector<std::string>{"m1:a turn of meeting one"});
}

}  // namespace
