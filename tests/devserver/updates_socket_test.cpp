// The update back end's policy route: the stand-in's own answer and its refusal
// of an incomplete query.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devserver/devserver.h"
#include "devserver/wire.h"

namespace {

// gtest builds a new fixture object for each test, so every test here talks to a server of its
// own, which is released together with server_.
class UpdatePolicyRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devserver::Server::start({});
    // A failed assertion returns from SetUp at once, so the move out of started below is reached
    // only with a real server in it.
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(started).value();
  }

  devserver_test::Reply get(std::string_view target) {
    auto reply = devserver_test::send(server_->port(), "GET", target);
    EXPECT_TRUE(reply.has_value()) << reply.error();
    // A failed exchange yields a default Reply with status 0, so the caller's status check fails
    // too instead of reading an empty result.
    return reply.has_value() ? std::move(reply).value() : devserver_test::Reply{};
  }

  std::unique_ptr<devserver::Server> server_;
};

TEST_F(UpdatePolicyRoute, answers_no_update_for_the_version_asked_about) {
  // The version is sent as 1.2%2E3 and expected back as 1.2.3, which shows that the query is
  // percent-decoded before it is echoed.
  const auto reply = get("/updates/policy?platform=darwin&arch=x86_64&currentVersion=1.2%2E3");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"updateAvailable":false,"latestVersion":"1.2.3","mandatory":false,"silent":false,)"
            R"("notes":"","currentVersion":"1.2.3","downloadUrl":null,)"
            R"("reloginRequiredVersion":null})");
}

TEST_F(UpdatePolicyRoute, refuses_a_query_without_platform_arch_or_version) {
  // The third query names platform with nothing after the equals sign, so an empty value must be
  // refused just like an absent one.
  for (const char* query :
       {"", "?platform=darwin&arch=x86_64", "?platform=&arch=x86_64&currentVersion=1.0.0",
        "?platform=darwin&currentVersion=1.0.0"}) {
    SCOPED_TRACE(query);
    const auto reply = get(std::string("/updates/policy") + query);
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(R"("code":"invalid_request")"), std::string::npos) << reply.body;
  }
}

}  // namespace
