/*
 * Drives the media scheme's handler and its worker pool without any window, and checks that
 * requests get the right answer, once, under load, refusal, failure and shutdown. Requests go in
 * with a responder from Answers, which files each response under its URI, from whichever thread it
 * comes. Where a test must know that a worker is busy, Gate holds requests inside the pool's
 * responder until released. Both helpers are used by reference from worker threads, so tests
 * declare them before the pool, which is then destroyed first.
 */
#include "runtime/media_scheme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumivar/files/media.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;
using platform::desktop::SchemeRequest;
using platform::desktop::SchemeResponder;
using platform::desktop::SchemeResponse;
using runtime::media_scheme::Pool;

// Every answer of every request, by URI; waits are bounded so a lost answer fails
// the test instead of hanging it.
class Answers {
 public:
  // Keeps a plain pointer, so the Answers object must outlive every responder it hands out.
  class Responder final : public SchemeResponder {
   public:
    Responder(Answers* answers, std::string uri) : answers_(answers), uri_(std::move(uri)) {}
    void respond(SchemeResponse response) override { answers_->add(uri_, std::move(response)); }

   private:
    Answers* answers_;
    std::string uri_;
  };

  std::shared_ptr<SchemeResponder> responder_for(const std::string& uri) {
    return std::make_shared<Responder>(this, uri);
  }

  // The response is stored and counted under one lock, so a waiter that sees the count also finds
  // the response.
  void add(const std::string& uri, SchemeResponse response) {
    std::lock_guard lock(mutex_);
    by_uri_[uri].push_back(std::move(response));
    ++count_;
    changed_.notify_all();
  }

  // Counts answers over all URIs together and returns at once if enough are already there; false
  // means the time ran out.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
  }

  // Returns a copy, which the caller can read without the lock. A URI with no answer gives an
  // empty list, not an error.
  std::vector<SchemeResponse> of(const std::string& uri) {
    std::lock_guard lock(mutex_);
    return by_uri_[uri];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<SchemeResponse>> by_uri_;  // guarded by mutex_
  std::size_t count_ = 0;                                      // guarded by mutex_
};

SchemeRequest request(std::string uri) {
  return SchemeRequest{
      .uri = std::move(uri), .method = "GET", .headers = {}, .webview_label = "main"};
}

// The body repeats the URI, so an answer delivered to the wrong request shows, and 206 sets a
// served request apart from the pool's own 503 and 500.
SchemeResponse echo(const SchemeRequest& r) {
  SchemeResponse response;
  response.status = 206;
  response.body.assign(r.uri.begin(), r.uri.end());
  return response;
}

// Holds every request it is given until opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;

  // Waiting lets go of the mutex, so several requests can be inside at once. Arrivals and the
  // opening share one condition variable, hence notify_all: a single wake-up could reach the wrong
  // kind of waiter.
  SchemeResponse pass(const SchemeRequest& r) {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait_for(lock, 20s, [&] { return open; });
    return echo(r);
  }
  bool wait_entered(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return entered >= n; });
  }
  // The gate stays open, so requests that reach it later pass straight through.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(media_scheme, a_token_never_issued_is_not_found) {
  Answers answers;
  const auto handler = runtime::media_scheme::make_handler();
  handler(request("lumivar-media://localhost/a.mp4"),
          answers.responder_for("lumivar-media://localhost/a.mp4"));
  ASSERT_TRUE(answers.wait_for(1));
  const auto got = answers.of("lumivar-media://localhost/a.mp4");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 404);
  EXPECT_TRUE(got[0].body.empty());
}

// The literal for the file is split after \xA3 because a hex escape would otherwise run on into
// the digits.
TEST(media_scheme, an_issued_token_streams_its_file_by_range) {
  test_support::TempDir dir("bv-media-scheme");
  // An EBML (WebM) signature, then digits.
  test_support::write_file(dir.file("clip.webm"), "\x1A\x45\xDF\xA3" "0123456789");
  const auto token = lumivar::media::issue_token(dir.file("clip.webm").string());
  ASSERT_TRUE(token.has_value()) << token.error();
  const std::string uri = "lumivar-media://localhost/" + *token;
  SchemeRequest ranged = request(uri);
  // Both ends are inclusive. The signature fills offsets 0 to 3 and digit d sits at 4 + d, so 6-8
  // selects "234".
  ranged.headers = {{"Range", "bytes=6-8"}};
  Answers answers;
  const auto handler = runtime::media_scheme::make_handler();
  handler(ranged, answers.responder_for(uri));
  ASSERT_TRUE(answers.wait_for(1));
  const auto got = answers.of(uri);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 206);
  EXPECT_EQ(std::string(got[0].body.begin(), got[0].body.end()), "234");
  // The token was issued outside the handler, so it is dropped here and not left for later tests.
  lumivar::media::forget_all();
}

TEST(media_scheme, many_concurrent_requests_are_each_answered_once) {
  Answers answers;
  // The limit lies above the 8 * 50 = 400 requests sent, so none can be refused however slowly the
  // workers run.
  Pool pool(echo, {.workers = 4, .queue_limit = 1000});
  constexpr int submitters = 8;
  constexpr int per_submitter = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < submitters; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < per_submitter; ++i) {
        const std::string uri =
            "lumivar-media://localhost/" + std::to_string(t) + "/" + std::to_string(i);
        pool.handle(request(uri), answers.responder_for(uri));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(answers.wait_for(submitters * per_submitter));
  for (int t = 0; t < submitters; ++t) {
    for (int i = 0; i < per_submitter; ++i) {
      const std::string uri =
          "lumivar-media://localhost/" + std::to_string(t) + "/" + std::to_string(i);
      const auto got = answers.of(uri);
      ASSERT_EQ(got.size(), 1u) << uri;
      EXPECT_EQ(got[0].status, 206);
      EXPECT_EQ(std::string(got[0].body.begin(), got[0].body.end()), uri);
    }
  }
  EXPECT_EQ(answers.count(), static_cast<std::size_t>(submitters * per_submitter));
}

TEST(media_scheme, two_requests_run_at_the_same_time) {
  Answers answers;
  Gate gate;
  Pool pool([&gate](const SchemeRequest& r) { return gate.pass(r); }, {.workers = 2});
  pool.handle(request("a"), answers.responder_for("a"));
  pool.handle(request("b"), answers.responder_for("b"));
  // Both are inside the responder at once: neither waits for the other.
  EXPECT_TRUE(gate.wait_entered(2));
  gate.release();
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.of("a").at(0).status, 206);
  EXPECT_EQ(answers.of("b").at(0).status, 206);
}

TEST(media_scheme, a_full_queue_answers_503_at_once_and_the_rest_are_served) {
  Answers answers;
  Gate gate;
  Pool pool([&gate](const SchemeRequest& r) { return gate.pass(r); },
            {.workers = 1, .queue_limit = 2});
  pool.handle(request("running"), answers.responder_for("running"));
  // The worker must have taken "running" off the queue first; otherwise it could still hold one of
  // the two places and "queued-2" would be refused.
  ASSERT_TRUE(gate.wait_entered(1));
  pool.handle(request("queued-1"), answers.responder_for("queued-1"));
  pool.handle(request("queued-2"), answers.responder_for("queued-2"));
  // With two requests waiting, this third one is over the limit and is answered inside handle(),
  // so the count can be checked without waiting.
  pool.handle(request("refused"), answers.responder_for("refused"));
  // Answered before the worker is free.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.of("refused").at(0).status, 503);

  gate.release();
  ASSERT_TRUE(answers.wait_for(4));
  for (const char* uri : {"running", "queued-1", "queued-2"}) {
    SCOPED_TRACE(uri);
    ASSERT_EQ(answers.of(uri).size(), 1u);
    EXPECT_EQ(answers.of(uri)[0].status, 206);
  }
}

TEST(media_scheme, a_throwing_responder_answers_500) {
  Answers answers;
  // The return type is spelled out because a body that only throws would be deduced as void.
  Pool pool([](const SchemeRequest&) -> SchemeResponse { throw std::runtime_error("disk gone"); },
            {.workers = 1});
  pool.handle(request("a"), answers.responder_for("a"));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.of("a").at(0).status, 500);
}

TEST(media_scheme, stopping_answers_what_still_waits_with_503) {
  Answers answers;
  Gate gate;
  // An optional lets the test destroy the pool at a chosen moment, while the gate and the answers
  // are still alive.
  std::optional<Pool> pool;
  pool.emplace([&gate](const SchemeRequest& r) { return gate.pass(r); },
               runtime::media_scheme::PoolOptions{.workers = 1, .queue_limit = 4});
  pool->handle(request("running"), answers.responder_for("running"));
  ASSERT_TRUE(gate.wait_entered(1));
  pool->handle(request("waiting"), answers.responder_for("waiting"));
  // Stopping answers the waiting request first, then joins the worker, whose
  // request is let through once that answer is there.
  std::thread opener([&gate, &answers] {
    // The result is ignored on purpose: if the answer never comes, the gate must still open, or
    // the reset below would stay blocked on the worker.
    answers.wait_for(1);
    gate.release();
  });
  pool.reset();
  opener.join();
  EXPECT_EQ(answers.of("waiting").at(0).status, 503);
  // A request already running when the pool stops is finished, not cut off.
  EXPECT_EQ(answers.of("running").at(0).status, 206);
}

TEST(media_scheme, without_workers_every_request_is_answered_503) {
  Answers answers;
  Pool pool(echo, {.workers = 0});
  EXPECT_EQ(pool.worker_count(), 0u);
  pool.handle(request("a"), answers.responder_for("a"));
  // With no worker to take it, the request is answered before handle() returns, so there is
  // nothing to wait for.
  EXPECT_EQ(answers.of("a").at(0).status, 503);
}

}  // namespace
