// The live ingest worker's chunking on a scripted queue and clock: cuts on
// speaker, source kind, 600 bytes, the 15 s idle rule and the end; long chunks
// kept as pieces; a refused store tried again and then kept; the slot's
// hand-off rules.
#include "db/backend/meeting_indexer.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"

namespace {

namespace indexer = db::backend::meeting_indexer;
using indexer::TranscriptTurn;
using indexer::Wake;

// The defaults describe an unverified spoken turn, so a case names only the fields it is about.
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
  // When false, the step takes a turn and advance is not used.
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

// Runs one worker over the given turns and returns what it stored, in order. Once the script is
// used up, each further wait takes a turn, so an empty script feeds all turns and then the close.
std::vector<Stored> run_script(std::vector<TranscriptTurn> turns, std::deque<Step> script) {
  core::clock::ManualClock clock;
  core::async::Channel<TranscriptTurn> channel(indexer::queue_capacity);
  // All turns are queued before the worker starts, so they must fit in queue_capacity; a refused
  // send fails the test.
  for (TranscriptTurn& t : turns)
    EXPECT_EQ(channel.try_send(std::move(t)), core::async::SendStatus::sent);
  // Closing now still lets the queued turns be received. The empty receive after the last one is
  // what tells the worker to finish, and without it context.run() would not return.
  channel.close();
  std::vector<Stored> stored;
  indexer::WorkerOptions options;
  options.clock = &clock;
  // Replaces the worker's real wait, so turns and ticks come in script order and no real time
  // passes.
  options.wait =
      [&](const core::async::Channel<TranscriptTurn>& ch) -> boost::asio::awaitable<Wake> {
    // The clock moves before the tick is reported, so the worker sees the new time when it checks
    // the idle rule.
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
    // Always succeeds, so the retry path stays out of these tests; run_with_store covers it.
    co_return "id-" + std::to_string(stored.size());
  };
  options.store_kept = []() -> boost::asio::awaitable<void> { co_return; };
  boost::asio::io_context context;
  // The lambdas hold references to locals of this function. That works because context.run()
  // returns only when the worker has finished.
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
  // The size rule counts the turns' text without the joining space. 590 + 10 bytes is 600 and
  // stays together, though the stored text is 601 bytes long; 590 + 11 is 601, so the second turn
  // opens a new chunk.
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
  // With an empty script no tick fires, so the cuts come from the turns and the close alone.
  for (const Case& c : cases) {
    EXPECT_EQ(texts(run_script(c.turns, {})), c.chunks) << c.name;
  }
}

// The speaker and the timestamp (7, not 9) come from the first turn, while one verified turn is
// enough to mark the whole chunk verified.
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
  // The text ends in a space, which the comparison below cuts off.
  std::string long_turn;
  while (long_turn.size() < 3000) long_turn += "word" + std::to_string(long_turn.size()) + " ";
  const auto stored = run_script({turn("X", long_turn)}, {});
  // The 600-byte rule parts turns from each other but does not split a single one; the limit seen
  // here is 2000 bytes. Joining the pieces with one space gives back the turn, so the cut falls
  // between words and nothing is lost.
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_LE(stored[0].text.size(), 2000U);
  EXPECT_EQ(stored[0].text + " " + stored[1].text,
            std::string(long_turn.substr(0, long_turn.size() - 1)));
}

// What a worker did with chunks its store answered from a script: the tries of
// each chunk, the pauses between them and what it kept.
struct StoreRun {
  // A chunk tried four times appears four times.
  std::vector<std::string> tries;  // the chunk text of each try, in order
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> kept;    // meeting ":" text
  std::vector<std::string> events;  // "kept-store" first, then "try"s
};

// Each turn is its own chunk (the speakers alternate); `answers` are the store's
// answers in order (an empty text: stored), then every later try is stored.
// Answers beginning "throw" throw instead.
StoreRun run_with_store(std::vector<std::string> texts, std::deque<std::string> answers,
                        Status keep_answer = {}) {
  // No wait is set here, so the worker uses its own on the closed channel.
  core::async::Channel<TranscriptTurn> channel(indexer::queue_capacity);
  // Alternating X and Y makes each turn a speaker change, so text i becomes chunk i and the tries
  // can be read by text.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(channel.try_send(turn(i % 2 == 0 ? "X" : "Y", texts[i])),
              core::async::SendStatus::sent);
  }
  channel.close();
  StoreRun run;
  indexer::WorkerOptions options;
  options.store = [&](rag::indexer::Chunk chunk,
                      std::string) -> boost::asio::awaitable<Result<std::string>> {
    run.tries.push_back(chunk.text);
    run.events.push_back("try");
    std::string answer;
    // Answers are used up per try, not per chunk: a refused chunk takes the next answer at its
    // next try.
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    // The exception comes out where the worker awaits the store, so it tests a store that throws
    // as well as one that returns an error.
    if (answer.starts_with("throw")) throw std::runtime_error(answer);
    if (!answer.empty()) co_return error(answer);
    co_return std::string("id");
  };
  // Notes the length and returns at once, so the back-off is checked without waiting for it.
  options.pause = [&](std::chrono::milliseconds ms) -> boost::asio::awaitable<void> {
    run.pauses.push_back(ms);
    co_return;
  };
  // The chunk is noted even when keep_answer is an error, so a test can see that the keep was
  // tried.
  options.keep = [&](rag::indexer::Chunk chunk,
                     std::string meeting) -> boost::asio::awaitable<Status> {
    run.kept.push_back(meeting + ":" + chunk.text);
    co_return keep_answer;
  };
  options.store_kept = [&]() -> boost::asio::awaitable<void> {
    run.events.push_back("kept-store");
    co_return;
  };
  boost::asio::io_context context;
  boost::asio::co_spawn(context, indexer::run_worker("meet-1", channel, options),
                        boost::asio::detached);
  context.run();
  return run;
}

TEST(MeetingIndexerWorker, ARefusedStoreIsTriedAgainThenKept) {
  using std::chrono::milliseconds;
  // This refusal is retried, unlike the stale generation text below, which sends the chunk to keep
  // after one try.
  const std::string locked = "insert_chunk failed: database is locked";
  struct Case {
    std::string name;
    std::deque<std::string> answers;
    std::vector<std::string> tries;
    std::vector<milliseconds> pauses;
    std::vector<std::string> kept;
  };
  // A chunk gets at most four tries, with pauses of 250, 1000 and 2000 ms between them. Three
  // refusals therefore still end in a store at the fourth try, and four end in a keep with no
  // further pause. In the last case the empty first answer stores the first chunk, so all four
  // refusals fall on the second.
  const Case cases[] = {
      {"stored at once", {}, {"first chunk words", "second chunk words"}, {}, {}},
      {"stored at the second try",
       {locked},
       {"first chunk words", "first chunk words", "second chunk words"},
       {milliseconds(250)},
       {}},
      {"a throw counts as a refusal",
       {"throw pool gone"},
       {"first chunk words", "first chunk words", "second chunk words"},
       {milliseconds(250)},
       {}},
      {"stored at the last try",
       {locked, locked, locked},
       {"first chunk words", "first chunk words", "first chunk words", "first chunk words",
        "second chunk words"},
       {milliseconds(250), milliseconds(1000), milliseconds(2000)},
       {}},
      {"never stored: kept, and the next chunk still goes",
       {locked, locked, locked, locked},
       {"first chunk words", "first chunk words", "first chunk words", "first chunk words",
        "second chunk words"},
       {milliseconds(250), milliseconds(1000), milliseconds(2000)},
       {"meet-1:first chunk words"}},
      {"a dropped store is kept at once",
       {"insert_chunk failed: stale store generation"},
       {"first chunk words", "second chunk words"},
       {},
       {"meet-1:first chunk words"}},
      {"the last chunk of the stop is kept too",
       {"", locked, locked, locked, locked},
       {"first chunk words", "second chunk words", "second chunk words", "second chunk words",
        "second chunk words"},
       {milliseconds(250), milliseconds(1000), milliseconds(2000)},
       {"meet-1:second chunk words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreRun run = run_with_store({"first chunk words", "second chunk words"}, c.answers);
    EXPECT_EQ(run.tries, c.tries);
    EXPECT_EQ(run.pauses, c.pauses);
    EXPECT_EQ(run.kept, c.kept);
  }
}

TEST(MeetingIndexerWorker, StoresKeptChunksBeforeItsOwnAndSurvivesAFailedKeep) {
  // Four refusals use up the tries, and the keep then fails too. The worker still ends, since
  // run_with_store returns, and it does not try the keep again.
  const StoreRun run = run_with_store({"only chunk words"}, {"a", "b", "c", "d"},
                                      error("keep chunk failed: No space left on device"));
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.front(), "kept-store");
  EXPECT_EQ(run.tries.size(), 4U);
  EXPECT_EQ(run.kept, std::vector<std::string>{"meet-1:only chunk words"});
}

// The worker slot is process-wide, so this test must find it empty and leaves it empty.
TEST(MeetingIndexerSlot, SubmitsOnlyToTheRunningMeetingsWorker) {
  EXPECT_FALSE(indexer::try_submit(turn("X", "no worker yet"), "m1"));
  std::vector<std::string> stored;
  indexer::WorkerOptions options;
  options.store = [&](rag::indexer::Chunk chunk,
                      std::string meeting) -> boost::asio::awaitable<Result<std::string>> {
    stored.push_back(meeting + ":" + chunk.text);
    co_return std::string("id");
  };
  options.store_kept = []() -> boost::asio::awaitable<void> { co_return; };
  // The options have to be in place before the start, so that the worker uses this store.
  indexer::set_worker_options(options);
  core::async::runtime().spawn(indexer::start_for_meeting("m1")).wait();
  EXPECT_EQ(indexer::active_meeting(), "m1");
  // The submit only queues the turn. Its chunk is stored when the stop below drains the queue,
  // which is why stored is read after that.
  EXPECT_TRUE(indexer::try_submit(turn("X", "a turn of meeting one"), "m1"));
  EXPECT_FALSE(indexer::try_submit(turn("X", "a turn of another meeting"), "m2"));
  core::async::runtime().spawn(indexer::start_for_meeting("m1")).wait();  // no-op
  // Waiting for the stop matters: the store writes to a local of this test, so the worker must be
  // done before the test returns.
  core::async::runtime().spawn(indexer::stop()).wait();
  EXPECT_EQ(indexer::active_meeting(), std::nullopt);
  EXPECT_FALSE(indexer::try_submit(turn("X", "after the end"), "m1"));
  // Drops the options whose store refers to this test's locals, so no later worker can call it.
  indexer::set_worker_options({});
  EXPECT_EQ(stored, std::vector<std::string>{"m1:a turn of meeting one"});
}

}  // namespace
