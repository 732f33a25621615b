/*
 * Checks what is reported about each connector program: its name, whether it is installed, its
 * sign-in state and the time of its login file. The fixture owns a world into which the tests put
 * login files and scripts that play the programs, and it is switched to the process environment
 * before each test. A status is read either directly through ConnectorStatus::of or through the
 * two command coroutines, which run on the shared runtime while the test waits for them.
 */
#include "lumivar/tool/status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "lumivar/tool/commands.h"
#include "lumivar/tool/sign_in_world.h"

namespace lumivar {
namespace {

using tool_test::claude;
using tool_test::codex;
using tool_test::pi;
using tool_test::SignInWorld;
using tool_test::status_script;

// The whole text is compared, so a changed key order fails as well as a changed value. The sign-in
// state is written in camel case, and the connector as an object with its kind.
TEST(ConnectorStatusJson, KeysInOrder) {
  const ConnectorStatus status{.connector = codex,
                               .name = "Codex",
                               .installed = true,
                               .sign_in = tool::SignIn::key_rejected,
                               .login_stamp = 1'700'000'000'123,
                               .install_hint = "npm install -g @openai/codex"};
  EXPECT_EQ(core::json::write(status),
            R"({"connector":{"kind":"codex"},"name":"Codex","installed":true,)"
            R"("signIn":"keyRejected","loginStamp":1700000000123,)"
            R"("installHint":"npm install -g @openai/codex"})");
}

class StatusCheck : public ::testing::Test {
 protected:
  void SetUp() override { world_.use_process_environment(); }

  // Blocks the test until the command has finished, so the tests can look at a plain list.
  static std::vector<ConnectorStatus> all(std::optional<bool> fresh) {
    return core::async::runtime().spawn(lumivar_connectors(fresh)).wait().value();
  }

  SignInWorld world_;
};

TEST_F(StatusCheck, AMissingProgramIsSignedOutButItsStampIsRead) {
  SignInWorld::put(world_.codex_home() / "auth.json", R"({"tokens":{"id":"x"}})");
  // The entries are the access and the modification time. 1,700,000,000 s and 5,000,000 ns make
  // 1,700,000,000,005 ms, so the stamp expected below also shows that the part under a second is
  // kept.
  const timespec times[2] = {{.tv_sec = 1'700'000'000, .tv_nsec = 5'000'000},
                             {.tv_sec = 1'700'000'000, .tv_nsec = 5'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (world_.codex_home() / "auth.json").c_str(), times, 0), 0);
  const ConnectorStatus status = ConnectorStatus::of(codex);
  EXPECT_EQ(status.connector, codex);
  EXPECT_EQ(status.name, "Codex");
  EXPECT_FALSE(status.installed);
  // No codex script was installed, so the tokens in auth.json do not count as a sign-in.
  EXPECT_EQ(status.sign_in, tool::SignIn::signed_out);
  EXPECT_EQ(status.login_stamp, 1'700'000'000'005);
  EXPECT_EQ(status.install_hint, "npm install -g @openai/codex");
}

TEST_F(StatusCheck, EveryProgramInTheFixedOrder) {
  world_.install(claude, status_script("auth status --json", R"({"loggedIn":true})", "", 0));
  world_.install(codex, status_script("login status", "", "Not logged in", 1));
  SignInWorld::put(world_.pi_folder() / "models.json", "{}");
  // Leaving the argument out must mean the same as false. The value true is tested apart, because
  // it also runs the login shell.
  for (const std::optional<bool> fresh : {std::optional<bool>(), std::optional<bool>(false)}) {
    const std::vector<ConnectorStatus> list = all(fresh);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].connector, claude);
    EXPECT_TRUE(list[0].installed);
    EXPECT_EQ(list[0].sign_in, tool::SignIn::signed_in);
    EXPECT_EQ(list[1].connector, codex);
    EXPECT_TRUE(list[1].installed);
    EXPECT_EQ(list[1].sign_in, tool::SignIn::signed_out);
    EXPECT_EQ(list[2].connector, pi);
    EXPECT_FALSE(list[2].installed);
    EXPECT_EQ(list[2].sign_in, tool::SignIn::signed_out);
    EXPECT_EQ(list[2].name, "Pi");
  }
}

TEST_F(StatusCheck, AFreshListReadsTheLoginPathFirst) {
  // The login shell prints a PATH between the markers; a fresh list takes it.
  const std::filesystem::path login_shell =
      tool_test::write_script(world_.bin(), "login-shell",
                              "printf '%s%s%s' " + std::string(env_path::login::marker) +
                                  " /fresh/bin " + std::string(env_path::login::marker));
  world_.set_process_variable("SHELL", login_shell.string());
  const std::vector<ConnectorStatus> list = all(true);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(env_path::login::path(), "/fresh/bin");
  // The stored path outlives this test, so an ordinary one is put back; otherwise later tests in
  // the process would go on with /fresh/bin.
  env_path::login::store(std::string("/usr/bin:/bin"));
}

TEST_F(StatusCheck, OneProgram) {
  // This script prints nothing, so the sign-in has to be found in auth.json, whose time also gives
  // the stamp.
  world_.install(pi, "exit 0");
  SignInWorld::put(world_.pi_folder() / "auth.json", R"({"google":{}})");
  const Result<ConnectorStatus> status =
      core::async::runtime().spawn(lumivar_connector_status(pi)).wait();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->sign_in, tool::SignIn::signed_in);
  EXPECT_GT(status->login_stamp, 0);
  EXPECT_EQ(status->install_hint,
            "npm install -g --ignore-scripts @earendil-works/pi-coding-agent");
}

}  // namespace
}  // namespace lumivar
