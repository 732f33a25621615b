// The update policy request against the devserver stand-in: what goes on the
// wire, and which of the three failure texts each way of failing gives. The
// time-limit cases give the check a short limit of its own instead of 5 s.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "devserver/devserver.h"
#include "updates/policy.h"

namespace {

using namespace std::chrono_literals;
using updates::policy::UpdatePolicy;

// The path alone, without the query. Scripted answers are queued under it, and requests_for finds
// requests by it although their full target carries "?platform=...".
constexpr std::string_view policy_path = "/updates/policy";

// A policy body with the given members after the required ones.
std::string policy_body(std::string_view more = {}) {
  // The extra members are spliced in just before the closing brace, so the argument must bring its
  // own leading comma: `,"notes":"n"` gives `..."currentVersion":"1.1.76","notes":"n"}`.
  return R"({"updateAvailable":true,"mandatory":false,"silent":false,"currentVersion":"1.1.76")" +
         std::string(more) + "}";
}

class PolicyRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<devserver::Server>> started = devserver::Server::start({});
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    // The added slash has to be stripped again when the URL is built. If it were kept, the request
    // would go to "//updates/policy" and miss the path the tests script and look up.
    env_.set("BACKEND_URL", server_->base_url() + "/");
    runtime_.start();
  }

  Result<UpdatePolicy> check(std::optional<std::string> platform = std::nullopt,
                             std::optional<std::string> version = std::nullopt,
                             std::chrono::milliseconds limit = updates::policy::request_limit) {
    // BACKEND_URL counts only in a development build, so without dev_build the check would leave
    // the local server and go to the built-in address. Setup holds a plain pointer to env_;
    // waiting for the task here keeps the environment alive for as long as it is read.
    updates::policy::Setup setup{
        .env = &env_, .dev_build = true, .app_version = "1.1.76", .limit = limit};
    // A task that fails to run would give its own text, which no case expects.
    return runtime_
        .spawn(updates::policy::fetch(std::move(setup), std::move(platform), std::move(version)))
        .wait();
  }

  // Members are destroyed in reverse order: first the runtime, then the environment its tasks read
  // through a pointer, then the server they talk to. Keep the runtime last.
  std::unique_ptr<devserver::Server> server_;
  core::env::FakeEnv env_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

TEST_F(PolicyRequest, asks_without_authorization_and_reads_the_stand_ins_answer) {
  // Nothing is queued, so the server makes up its own answer from the query. It echoes the version
  // asked about as both the latest and the current one, which is why "1.2.3" appears twice in the
  // expected policy.
  const Result<UpdatePolicy> got = check(" linux ", "1.2.3");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got,
            (UpdatePolicy{false, "1.2.3", false, false, "", "1.2.3", std::nullopt, std::nullopt}));

  const auto seen = server_->requests_for(policy_path);
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].method, "GET");
  // The spaces around " linux " are gone before the value reaches the query.
  EXPECT_EQ(seen[0].target, "/updates/policy?platform=linux&arch=x86_64&currentVersion=1.2.3");
  EXPECT_EQ(seen[0].header("authorization"), std::nullopt);
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(PolicyRequest, each_answer_gives_the_policy_or_its_failure_text) {
  struct Case {
    const char* name;
    devserver::Scripted answer;
    std::string prefix;  // the error's beginning; empty: succeeds
    std::string detail;  // also in the error text
  };
  // The 404 case carries a valid policy body, so it passes only if the status is judged before the
  // body. The last case promises 500 bytes, sends 19 and resets the connection; as the head has
  // already arrived, that counts as a decode failure and not as a failed request.
  const Case cases[] = {
      {"any 2xx status", {.status = 203, .body = policy_body(R"(,"notes":"n")")}, "", ""},
      {"not found", {.status = 404, .body = policy_body()}, "update policy HTTP 404 Not Found", ""},
      {"a server error with an error body",
       {.status = 503, .body = R"({"error":"maintenance"})"},
       "update policy HTTP 503 Service Unavailable",
       ""},
      {"204 with no body",
       {.status = 204},
       "update policy decode failed: ",
       "EOF while parsing a value"},
      {"silent missing",
       {.body = R"({"updateAvailable":true,"mandatory":false,"currentVersion":"1.1.76"})"},
       "update policy decode failed: ",
       "missing field `silent`"},
      {"notes null",
       {.body = policy_body(R"(,"notes":null)")},
       "update policy decode failed: ",
       "invalid type: null, expected a string"},
      {"a key given twice",
       {.body = policy_body(R"(,"mandatory":true)")},
       "update policy decode failed: ",
       "duplicate field `mandatory`"},
      {"the body breaks off",
       {.headers = {{"Content-Length", "500"}},
        .stream = {{.bytes = R"({"updateAvailable":)"}},
        .stream_end = devserver::StreamEnd::reset},
       "update policy decode failed: ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->queue("GET", std::string(policy_path), c.answer);
    const Result<UpdatePolicy> got = check();
    if (c.prefix.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->notes, "n");
      continue;
    }
    ASSERT_FALSE(got.has_value());
    // A prefix that ends in a space is only the start of the error, the rest being checked through
    // detail. "update policy HTTP 404 Not Found" is compared whole. The case of the broken-off
    // body has no detail but ends in ": ", so it goes to the other branch, where searching for an
    // empty detail matches at once.
    if (c.detail.empty() && !c.prefix.ends_with(' ')) {
      EXPECT_EQ(got.error(), c.prefix);
    } else {
      EXPECT_TRUE(got.error().starts_with(c.prefix)) << got.error();
      EXPECT_NE(got.error().find(c.detail), std::string::npos) << got.error();
    }
  }
}

TEST_F(PolicyRequest, the_time_limit_before_the_head_fails_the_request_and_after_it_the_decode) {
  struct Case {
    const char* name;
    devserver::Scripted answer;
    std::string prefix;
  };
  // The first answer holds its head back for 60 s, far beyond the limit of 1 s. The second sends
  // its head and some bytes and then stalls, so the same limit runs out while the body is being
  // read.
  const Case cases[] = {
      {"no head in time", {.body = policy_body(), .delay = 60s}, "update policy request failed: "},
      {"the body still arriving",
       {.stream = {{.bytes = R"({"updateAvailable":true,)"}},
        .stream_end = devserver::StreamEnd::stall},
       "update policy decode failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->queue("GET", std::string(policy_path), c.answer);
    // The limit must still leave time for the head to arrive in the second case, or that case
    // would end with the request text instead of the decode text.
    const Result<UpdatePolicy> got = check(std::nullopt, std::nullopt, 1s);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(c.prefix)) << got.error();
    EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
  }
}

TEST_F(PolicyRequest, a_back_end_that_is_not_listening_fails_the_request) {
  // Taken before the server stops, because the address is needed afterwards both as the target and
  // in the expected text.
  const std::string base = server_->base_url();
  server_->stop();
  env_.set("BACKEND_URL", base);
  const Result<UpdatePolicy> got = check();
  ASSERT_FALSE(got.has_value());
  // The comparison stops after the default platform, so the rest of the query and the system's
  // reason for the refusal are left open.
  EXPECT_TRUE(
      got.error().starts_with("update policy request failed: error sending request for "
                              "url (" +
                              base + "/updates/policy?platform=darwin"))
      << got.error();
}

}  // namespace
