// The update commands as the interface calls them: through the application's
// rows for them (keys, kinds and answers as JSON or rejection texts), with the
// desktop's opener replaced by one that records what it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "devserver/devserver.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/opener.h"
#include "runtime/command_groups/updates.h"
#include "speaker/microphone/types.h"
#include "updates/links.h"

namespace {

namespace opener = platform::desktop::opener;
using Updates = ipc::Dispatcher<runtime::command_groups::UpdateCommands>;

// Every test gets its own fixture, so the runtime, the recorded addresses and the saved opener
// start afresh each time.
class UpdateCommands : public ::testing::Test {
 protected:
  // The runtime is started before any command is routed. The recording lambda captures this
  // fixture, so it must not stay installed once the fixture is gone; set_opener hands back the
  // opener it replaces, and TearDown puts that one back.
  void SetUp() override {
    runtime_.start();
    previous_ = opener::set_opener([this](std::string_view url) -> Status {
      std::lock_guard lock(mutex_);
      opened_.emplace_back(url);
      return {};
    });
  }
  void TearDown() override { opener::set_opener(std::move(previous_)); }

  // Sends one command through the dispatcher and blocks until its reply arrives, so a test can
  // look at side effects straight after. The text starts with "json " for an answer and "reject "
  // for a refusal. The EXPECT_TRUE also checks that this command group knows the command name.
  std::string call(std::string command, std::string payload = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    const ipc::CallContext context{nullptr, &runtime_};
    EXPECT_TRUE(
        Updates::route(router_test::call(std::move(command), std::move(payload)), reply, context));
    return reply->wait();
  }
  // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  opener::OpenFn previous_;
  std::mutex mutex_;
  std::vector<std::string> opened_;  // guarded by mutex_
};

TEST_F(UpdateCommands, this_build_does_not_update_itself_and_the_store_has_nothing) {
  std::vector<std::string> emitted;
  std::atomic<bool> quit = false;
  // The two hooks capture locals of this test by reference. The empty install at the end must
  // therefore be reached before they go out of scope, which is why the checks in between are
  // EXPECTs that never return early.
  updates::links::install({.emit =
                               [&](std::string_view event, std::string) {
                                 std::lock_guard lock(mutex_);
                                 emitted.emplace_back(event);
                               },
                           .quit = [&] { quit = true; }});
  struct Case {
    const char* command;
    std::string answer;
  };
  const Case cases[] = {
      {"self_update_supported", "json false"},
      {"prepare_update", "reject this build cannot update itself"},
      {"apply_update", "reject this build cannot update itself"},
      {"check_store_update", "json false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command), c.answer);
  }
  // Beyond the answers themselves, none of the four commands may open an address, emit an event or
  // ask the application to quit.
  EXPECT_TRUE(opened().empty());
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(emitted.empty());
  }
  EXPECT_FALSE(quit);
  updates::links::install({});
}

TEST_F(UpdateCommands, only_web_addresses_open_as_the_download_page) {
  struct Case {
    std::string payload;
    std::string answer;
    std::vector<std::string> opened;
  };
  const std::string none = "reject no download URL available for this platform";
  // White space around an address is trimmed before it is opened: the \n in the raw string is a
  // JSON escape, so the first payload really ends in a space and a line feed. The scheme must be
  // lower-case http or https. Blank, null and absent addresses share one refusal with the other
  // schemes, and nothing is opened for them.
  const Case cases[] = {
      {R"({"downloadUrl":" https://get.brisvale.test/1.2.0 \n"})",
       "json null",
       {"https://get.brisvale.test/1.2.0"}},
      {R"({"downloadUrl":"http://get.brisvale.test/d"})",
       "json null",
       {"http://get.brisvale.test/d"}},
      {R"({"downloadUrl":"HTTPS://get.brisvale.test/d"})", none, {}},
      {R"({"downloadUrl":"Https://get.brisvale.test/d"})", none, {}},
      {R"({"downloadUrl":"file:///etc/passwd"})", none, {}},
      {R"({"downloadUrl":"mailto:someone@brisvale.test"})", none, {}},
      {R"({"downloadUrl":"   "})", none, {}},
      {R"({"downloadUrl":""})", none, {}},
      {R"({"downloadUrl":null})", none, {}},
      {"{}", none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    {
      // The list grows over the whole test, so it is emptied before each case; otherwise the
      // second case would see two addresses.
      std::lock_guard lock(mutex_);
      opened_.clear();
    }
    EXPECT_EQ(call("open_update_location", c.payload), c.answer);
    EXPECT_EQ(opened(), c.opened);
  }
}

TEST_F(UpdateCommands, an_opener_that_cannot_start_gives_the_commands_own_text) {
  // Replaces the recorder with the real opener pointed at a program that does not exist. The
  // returned recorder is dropped on purpose of the restore: previous_ still holds the opener from
  // before SetUp.
  opener::set_opener([](std::string_view url) {
    return opener::system_open(url, {.program = "/nonexistent/xdg-open"});
  });
  EXPECT_EQ(call("open_update_location", R"({"downloadUrl":"https://get.brisvale.test/d"})"),
            "reject Failed to open download URL: No such file or directory (os error 2)");
}

TEST_F(UpdateCommands, check_update_policy_answers_the_policy_with_all_eight_keys) {
  if (!speaker::microphone::types::dev_build()) {
    GTEST_SKIP() << "only a development build honours BACKEND_URL";
  }
  Result<std::unique_ptr<devserver::Server>> server = devserver::Server::start({});
  ASSERT_TRUE(server.has_value()) << server.error();
  ::setenv("BACKEND_URL", (*server)->base_url().c_str(), 1);
  ::unsetenv("UPDATE_POLICY_PLATFORM");
  ::setenv("UPDATE_POLICY_VERSION", "   ", 1);

  // The override " linux " reaches the server trimmed, as platform=linux. The version override is
  // null and UPDATE_POLICY_VERSION is blank, so neither counts and the build's own version is
  // sent. BRISVALE_VERSION is a string literal here, joined to its neighbours at compile time.
  // Keys without a value still appear, as null, false or an empty text.
  EXPECT_EQ(call("check_update_policy", R"({"platformOverride":" linux ","versionOverride":null})"),
            R"(json {"updateAvailable":false,"latestVersion":")" BRISVALE_VERSION
            R"(","mandatory":false,"silent":false,"notes":"","currentVersion":")" BRISVALE_VERSION
            R"(","downloadUrl":null,"reloginRequiredVersion":null})");
  // Exactly one request is expected, and the ASSERT keeps seen[0] from being read when there is
  // none.
  const auto seen = (*server)->requests_for("/updates/policy");
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].target,
            "/updates/policy?platform=linux&arch=x86_64&currentVersion=" BRISVALE_VERSION);

  (*server)->queue("GET", "/updates/policy", {.status = 500});
  // The queued 500 answers this second request, and the status ends up in the rejection text.
  EXPECT_EQ(call("check_update_policy"), "reject update policy HTTP 500 Internal Server Error");
  ::unsetenv("BACKEND_URL");
  ::unsetenv("UPDATE_POLICY_VERSION");
}

}  // namespace
