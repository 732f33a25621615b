/*
 * Checks how an API key is tested against its provider and how the verdict is remembered. A
 * loopback server plays the provider, and its record of requests shows whether a verdict came from
 * the network or from the table of known ones. The base addresses, the time limit and the clock
 * are global settings, and the table is global too, so the fixture sets them up and restores them
 * around each test. Time moves only when a test advances the manual clock. Logging is on for the
 * whole program so that one test can search the log for the key.
 */
#include "lumivar/key_check/key_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/loopback_peer.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "support/files.h"

namespace lumivar::key_check {
namespace {

using namespace std::chrono_literals;

// Detailed logging on for the whole program, into a private folder, so the
// tests can read what was logged.
std::unique_ptr<test_support::TempDir> log_folder;

// An environment is set up before the first test and torn down after the last, so the folder
// exists for as long as tests can write to the log.
class DetailedLogOn final : public ::testing::Environment {
 public:
  void SetUp() override {
    log_folder = std::make_unique<test_support::TempDir>("bv-key-check-log");
    ::setenv("XDG_DATA_HOME", log_folder->path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
  }
  // Releases the folder here, ahead of the destruction of static objects at program exit, whose
  // order across source files isn't fixed.
  void TearDown() override { log_folder.reset(); }
};

// Registered while static objects are initialised, which is before main runs the tests. GoogleTest
// takes ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const log_on =
    ::testing::AddGlobalTestEnvironment(new DetailedLogOn);

std::string log_text() {
  return test_support::read_file(log_folder->path() / "Brisvale" / "logs" / "brisvale.log");
}

TEST(KeyFingerprint, MatchesSipHashOfProviderKeyAndEndByte) {
  // Vectors from Python's hash() of bytes under PYTHONHASHSEED=0 (SipHash-1-3,
  // zero key) over the 8-byte little-endian provider number, the key and 0xFF.
  struct Case {
    Provider provider;
    std::string key;
    std::uint64_t expected;
  };
  // Each key appears under both providers with different results, so a fingerprint that ignored
  // the provider would fail. The accented key shows that the UTF-8 bytes are what gets hashed.
  const Case cases[] = {
      {Provider::open_ai, "sk-test", 0x99eadedb6fe17ac5},
      {Provider::anthropic, "sk-test", 0x2cd39e31b9df7bd5},
      {Provider::open_ai, "", 0x8316b05a82fd61e3},
      {Provider::anthropic, "", 0x82707e598a5d5779},
      {Provider::open_ai, "cl\xc3\xa9-\xc3\xbc", 0xf95324aee11c48ce},
      {Provider::anthropic, "cl\xc3\xa9-\xc3\xbc", 0x5612fe73c8718521},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(fingerprint(c.provider, c.key), c.expected);
  }
}

// A loopback provider answering every request with `status`, a clock that
// only moves when told, and a fresh verdict table.
class KeyTest : public ::testing::Test {
 protected:
  // The table outlives a single test, so a verdict left in it could answer a later test without a
  // request.
  void SetUp() override { known::clear_for_test(); }
  void TearDown() override {
    // The settings hold a pointer to clock_, which dies with the fixture, so they must be replaced
    // before that.
    set_settings(Settings{});
    known::clear_for_test();
  }

  // Sends both providers to the same peer, so a test has to tell them apart by their headers.
  void point_at(const test_peer::LoopbackPeer& peer,
                std::chrono::milliseconds limit = request_limit) {
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    set_settings({.open_ai_base = base, .anthropic_base = base, .limit = limit, .clock = &clock_});
  }

  static Verdict test(Provider provider, std::string key) {
    // Runs the check on the shared runtime and blocks the test thread until it ends. An error
    // instead of a verdict is recorded as a failure, and no_answer is returned so that the test
    // can go on.
    Result<Verdict> verdict =
        core::async::runtime().spawn(accepted(provider, std::move(key))).wait();
    EXPECT_TRUE(verdict.has_value());
    return verdict.value_or(Verdict::no_answer);
  }

  static test_peer::LoopbackPeer::Script answering(int status) {
    // The status is captured by value because this function has returned long before the peer runs
    // the script.
    return [status](test_peer::PeerConnection& c) {
      if (c.read_request()) c.write(test_peer::response(status, "Status", R"({"data":[]})"));
    };
  }

  core::clock::ManualClock clock_;
};

TEST_F(KeyTest, StatusDecidesTheVerdict) {
  struct Case {
    int status;
    Verdict expected;
  };
  // Any of the 2xx rows accepts the key, and 401 alone refuses it. The other codes, 403 and the
  // redirect included, say nothing definite about the key and count as no answer.
  const Case cases[] = {
      {200, Verdict::accepted},  {204, Verdict::accepted},  {299, Verdict::accepted},
      {401, Verdict::refused},   {403, Verdict::no_answer}, {429, Verdict::no_answer},
      {500, Verdict::no_answer}, {301, Verdict::no_answer}, {400, Verdict::no_answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    known::clear_for_test();
    test_peer::LoopbackPeer peer(answering(c.status));
    point_at(peer);
    EXPECT_EQ(test(Provider::open_ai, "sk-" + std::to_string(c.status)), c.expected);
  }
}

TEST_F(KeyTest, AsksTheModelListWithTheProvidersHeaders) {
  test_peer::LoopbackPeer peer(answering(200));
  point_at(peer);
  ASSERT_EQ(test(Provider::open_ai, "sk-open"), Verdict::accepted);
  ASSERT_EQ(test(Provider::anthropic, "sk-ant"), Verdict::accepted);
  // Each call waits for its verdict, so the requests are recorded in the order of the calls.
  const std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /v1/models HTTP/1.1\r\n")) << requests[0];
  // Searching with the line breaks on both sides matches a complete header line, not a part of a
  // longer one.
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer sk-open\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].find("x-api-key"), std::string::npos);
  EXPECT_TRUE(requests[1].starts_with("GET /v1/models HTTP/1.1\r\n")) << requests[1];
  EXPECT_NE(requests[1].find("\r\nx-api-key: sk-ant\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nanthropic-version: 2023-06-01\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].find("Authorization"), std::string::npos);
}

TEST_F(KeyTest, NoConnectionOrNoAnswerInTimeGivesNoAnswer) {
  {
    const std::string base = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
    set_settings({.open_ai_base = base, .anthropic_base = base, .clock = &clock_});
    EXPECT_EQ(test(Provider::open_ai, "sk-closed"), Verdict::no_answer);
  }
  {
    // Takes the request and keeps the connection open without a reply, so the time limit has to
    // end the wait. It is cut to 200 ms to keep the test short.
    test_peer::LoopbackPeer silent([](test_peer::PeerConnection& c) {
      c.read_request();
      c.wait_for_close();
    });
    point_at(silent, 200ms);
    EXPECT_EQ(test(Provider::anthropic, "sk-silent"), Verdict::no_answer);
  }
}

TEST_F(KeyTest, DefiniteVerdictsAreNeverAskedAgain) {
  for (const int status : {200, 401}) {
    SCOPED_TRACE(status);
    known::clear_for_test();
    test_peer::LoopbackPeer peer(answering(status));
    point_at(peer);
    const Verdict first = test(Provider::open_ai, "sk-same");
    // A day is far beyond the minute after which an unanswered key is asked again. The single
    // request shows that acceptance and refusal are both kept.
    clock_.advance(24h);
    EXPECT_EQ(test(Provider::open_ai, "sk-same"), first);
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

TEST_F(KeyTest, AnUnansweredVerdictIsAskedAgainAfterAMinute) {
  // Atomic because the script may read it while the test changes it. It is declared before the
  // peer, so it outlives the script that refers to it.
  std::atomic<int> status{500};
  test_peer::LoopbackPeer peer([&status](test_peer::PeerConnection& c) {
    if (c.read_request()) c.write(test_peer::response(status, "Status", ""));
  });
  point_at(peer);
  EXPECT_EQ(test(Provider::open_ai, "sk-flaky"), Verdict::no_answer);
  status = 200;
  // The provider would accept the key by now, so the unchanged verdict at 59 seconds must come
  // from the table. One more second makes exactly 60, and the key is asked again.
  clock_.advance(59s);
  EXPECT_EQ(test(Provider::open_ai, "sk-flaky"), Verdict::no_answer);
  EXPECT_EQ(peer.requests().size(), 1u);
  clock_.advance(1s);
  EXPECT_EQ(test(Provider::open_ai, "sk-flaky"), Verdict::accepted);
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(KeyTest, OneKeyUnderTwoProvidersHasTwoVerdicts) {
  test_peer::LoopbackPeer peer([](test_peer::PeerConnection& c) {
    const std::optional<std::string> request = c.read_request();
    if (!request) return;
    // The header shows which provider is meant, so the same key can get two different replies from
    // one peer.
    const bool as_anthropic = request->find("x-api-key") != std::string::npos;
    c.write(test_peer::response(as_anthropic ? 401 : 200, "Status", ""));
  });
  point_at(peer);
  EXPECT_EQ(test(Provider::open_ai, "sk-both"), Verdict::accepted);
  EXPECT_EQ(test(Provider::anthropic, "sk-both"), Verdict::refused);
  // The second round repeats both questions without a new request: four calls, two requests.
  EXPECT_EQ(test(Provider::open_ai, "sk-both"), Verdict::accepted);
  EXPECT_EQ(test(Provider::anthropic, "sk-both"), Verdict::refused);
  EXPECT_EQ(peer.requests().size(), 2u);
  // Following the result without a check relies on the calls above having stored both entries.
  EXPECT_EQ(known::find(fingerprint(Provider::open_ai, "sk-both"))->verdict, Verdict::accepted);
  EXPECT_EQ(known::find(fingerprint(Provider::anthropic, "sk-both"))->verdict, Verdict::refused);
}

TEST_F(KeyTest, KeysNeverReachTheLog) {
  // With logging off, the key would be missing from the log for the wrong reason.
  ASSERT_TRUE(logging::enabled());
  const std::string key = "sk-private-5f0c1e9a7d";
  {
    const std::string base = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
    set_settings({.open_ai_base = base, .anthropic_base = base, .clock = &clock_});
    EXPECT_EQ(test(Provider::open_ai, key), Verdict::no_answer);
    EXPECT_EQ(test(Provider::anthropic, key), Verdict::no_answer);
  }
  for (const int status : {200, 401, 500}) {
    // Empties the table so that each status leads to new requests instead of remembered verdicts.
    known::clear_for_test();
    test_peer::LoopbackPeer peer(answering(status));
    point_at(peer);
    test(Provider::open_ai, key);
    test(Provider::anthropic, key);
  }
  const std::string logged = log_text();
  // Finding this message first proves that the log was written and that the right file was read,
  // so the missing key below means something.
  EXPECT_NE(logged.find("lumivar: key test got no answer: "), std::string::npos);
  EXPECT_EQ(logged.find(key), std::string::npos);
}

TEST_F(KeyTest, BlockingCallerGetsTheSameVerdict) {
  test_peer::LoopbackPeer peer(answering(401));
  point_at(peer);
  // Starts with a different value, so the expected refusal can only come from the call.
  Verdict verdict = Verdict::accepted;
  // The blocking form is called from a plain thread of its own. The join makes its write to
  // verdict visible here without further locking.
  std::thread caller([&verdict] { verdict = accepted_now(Provider::open_ai, "sk-blocking"); });
  caller.join();
  EXPECT_EQ(verdict, Verdict::refused);
}

}  // namespace
}  // namespace lumivar::key_check
