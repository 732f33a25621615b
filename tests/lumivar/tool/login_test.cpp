#include "lumivar/tool/login.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/agent_command.h"
#include "lumivar/tool/commands.h"
#include "lumivar/tool/sign_in_world.h"

namespace lumivar::tool {
namespace {

using shell::Shell;
using tool_test::claude;
using tool_test::codex;
using tool_test::pi;
using tool_test::SignInWorld;

TEST(LoginMethodJson, ReadsTheMethodTexts) {
  struct Case {
    std::string_view json;
    std::optional<LoginMethod> expected;
  };
  // The texts are camel case and case-sensitive: "deviceCode" is read, "device_code" and "Account"
  // are not. The object form with a null value is accepted as well as the plain string.
  const Case cases[] = {
      {R"("account")", LoginMethod::account}, {R"("console")", LoginMethod::console},
      {R"("sso")", LoginMethod::sso},         {R"("deviceCode")", LoginMethod::device_code},
      {R"({"sso":null})", LoginMethod::sso},  {R"("device_code")", std::nullopt},
      {R"("Account")", std::nullopt},         {"1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Result<LoginMethod> got = core::json::read_text<LoginMethod>(c.json);
    // Fatal, so that the dereference below never touches a Result that holds an error.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

class LoginCommand : public ::testing::Test {
 protected:
  SignInWorld world_;
};

TEST_F(LoginCommand, EachProgramAndMethod) {
  const std::string q_claude = shell::quote(Shell::bash, world_.install(claude, "exit 0").string());
  const std::string q_codex = shell::quote(Shell::bash, world_.install(codex, "exit 0").string());
  struct Case {
    Connector connector;
    LoginMethod method;
    Result<std::string> expected;
  };
  // The expected value is a whole Result, so the same comparison covers commands and refusals.
  // Codex's account method adds no flag to "login", while Claude Code names every method it has
  // with a flag.
  const Case cases[] = {
      {claude, LoginMethod::account, q_claude + " auth login --claudeai"},
      {claude, LoginMethod::console, q_claude + " auth login --console"},
      {claude, LoginMethod::sso, q_claude + " auth login --sso"},
      {claude, LoginMethod::device_code, error("Claude Code has no DeviceCode sign-in.")},
      {codex, LoginMethod::account, q_codex + " login"},
      {codex, LoginMethod::device_code, q_codex + " login --device-auth"},
      {codex, LoginMethod::console, error("Codex has no Console sign-in.")},
      {codex, LoginMethod::sso, error("Codex has no Sso sign-in.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(display_name(c.connector)) + " " +
                 std::string(display_name(c.method)));
    EXPECT_EQ(login_command(c.connector, c.method, Shell::bash), c.expected);
  }
}

TEST_F(LoginCommand, PiSignsInThroughItsStartLine) {
  world_.install(pi, "echo '--thinking  Thinking level'");
  const Result<std::string> start =
      agent_command(pi, ClaudeModel::sonnet, Effort::medium, false, Shell::bash, false);
  ASSERT_TRUE(start.has_value()) << start.error();
  // The method has no effect for Pi: the four of them give the same line, the one agent_command
  // builds.
  for (const LoginMethod method :
       {LoginMethod::account, LoginMethod::console, LoginMethod::sso, LoginMethod::device_code}) {
    SCOPED_TRACE(std::string(display_name(method)));
    EXPECT_EQ(login_command(pi, method, Shell::bash), *start);
  }
  EXPECT_NE(start->find(" --thinking medium"), std::string::npos) << *start;
}

TEST_F(LoginCommand, TheProgramPathIsQuotedForTheShell) {
  const std::filesystem::path folder = world_.home() / "it's a $HOME";
  std::filesystem::create_directories(folder);
  // The search path now names this folder, so codex is found under a path with a quote, spaces and
  // a $.
  set_search_path_for_test(folder.string());
  const std::string path = tool_test::write_script(folder, "codex", "exit 0").string();
  EXPECT_EQ(login_command(codex, LoginMethod::account, Shell::bash),
            shell::quote(Shell::bash, path) + " login");
  // Fish escapes a quote inside single quotes differently from bash, so the path must be quoted
  // for the shell that was passed in and not in one fixed way.
  EXPECT_EQ(login_command(codex, LoginMethod::account, Shell::fish),
            shell::quote(Shell::fish, path) + " login");
}

TEST_F(LoginCommand, MissingProgram) {
  // Nothing has been installed in this test's world, so the lookup of the program fails.
  EXPECT_EQ(login_command(claude, LoginMethod::account, Shell::bash).error(),
            "Claude Code isn't installed.");
  EXPECT_EQ(login_command(pi, LoginMethod::sso, Shell::bash).error(), "Pi isn't installed.");
  // A method the program lacks is refused whether or not it is installed.
  EXPECT_EQ(login_command(codex, LoginMethod::sso, Shell::bash).error(),
            "Codex has no Sso sign-in.");
}

// Sign-in tabs on real pseudo-terminals, running stand-ins that note their
// arguments and folder.
class LoginTab : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.use_process_environment();
    // "$*" joins the arguments with spaces and pwd -P gives the folder with symbolic links
    // resolved. A run adds a line such as "login --device-auth|<home>" to a file named after the
    // script with ".calls" at the end.
    const std::string note = "printf '%s|%s\\n' \"$*\" \"$(pwd -P)\" >> \"$0.calls\"";
    for (const Connector connector : all_connectors) world_.install(connector, note);
  }
  // Ends the tabs while the world still exists; its scripts and home folder are in use by the
  // programs running in them.
  void TearDown() override { state_->shutdown_all(); }

  // Starts the coroutine on the runtime and blocks the test thread until it has finished. Without
  // a method, lumivar_login picks one itself.
  Result<Created> login(Connector connector, std::optional<LoginMethod> method) {
    return core::async::runtime().spawn(lumivar_login(state_, connector, method, 30, 100)).wait();
  }
  // The stand-in's note of its first run, once it has run.
  std::string first_run(Connector connector) {
    std::string calls;
    // The tab's program runs in its own process and may not have written yet when login returns,
    // so the file is polled until it has content.
    const bool ran = tool_test::eventually([&] {
      calls = world_.calls(connector);
      return !calls.empty();
    });
    // Not an ASSERT, since those need a function returning void. On a timeout the empty string is
    // returned and the caller's comparison fails too.
    EXPECT_TRUE(ran);
    return calls.substr(0, calls.find('\n'));
  }
  std::size_t open_tabs() const {
    std::size_t count = 0;
    state_->for_each_tab([&](const term::Session&) { ++count; });
    return count;
  }
  std::string home() const { return std::filesystem::canonical(world_.home()).string(); }

  SignInWorld world_;
  std::shared_ptr<LumivarState> state_ = std::make_shared<LumivarState>();
};

TEST_F(LoginTab, ClaudeCodeSignsInInAPrivateTitledTab) {
  const Result<Created> created = login(claude, std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  // The id is the prefix "lumivar-" and a random UUID: the fixed 4 is its version and [89ab] its
  // variant.
  EXPECT_TRUE(std::regex_match(
      created->id,
      std::regex("lumivar-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << created->id;
  EXPECT_EQ(created->title, "Claude Code sign-in");
  EXPECT_TRUE(created->is_private);
  EXPECT_EQ(created->agent, std::nullopt);
  EXPECT_EQ(created->notice, std::nullopt);
  EXPECT_FALSE(created->exited);
  // No method was given, and the arguments are those of the account method, so that is the default
  // for Claude Code.
  EXPECT_EQ(first_run(claude), "auth login --claudeai|" + home());

  const Result<std::shared_ptr<term::Session>> tab = state_->get(created->id);
  ASSERT_TRUE(tab.has_value());
  EXPECT_EQ((*tab)->info().title, "Claude Code sign-in");
  // A sign-in tab of Claude Code has no launch record, which matches the absent agent above. The
  // Pi tab below has both.
  EXPECT_EQ(state_->launch(created->id), std::nullopt);
  // An absent notice is written as null, not left out, and it is the last member of the object.
  EXPECT_TRUE(core::json::write(*created).ends_with(R"("notice":null})"));
}

TEST_F(LoginTab, CodexByDeviceCode) {
  const Result<Created> created = login(codex, LoginMethod::device_code);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->title, "Codex sign-in");
  EXPECT_EQ(created->agent, std::nullopt);
  EXPECT_EQ(first_run(codex), "login --device-auth|" + home());
}

TEST_F(LoginTab, PiRunsItsStartLineAndCountsAsAPiTab) {
  const Result<Created> created = login(pi, LoginMethod::console);
  ASSERT_TRUE(created.has_value()) << created.error();
  // The reverse of the other two programs: no sign-in title, but an agent, because this tab runs
  // Pi's normal start line.
  EXPECT_EQ(created->title, std::nullopt);
  EXPECT_EQ(created->agent, pi);
  EXPECT_TRUE(created->is_private);
  const std::optional<AgentLaunch> launch = state_->launch(created->id);
  ASSERT_TRUE(launch.has_value());
  EXPECT_TRUE(launch->command.ends_with(" --no-session")) << launch->command;
  EXPECT_EQ(launch->mode_key, std::nullopt);
  const std::string run = first_run(pi);
  EXPECT_TRUE(run.ends_with(" --no-session|" + home())) << run;
}

TEST_F(LoginTab, RefusalsOpenNoTab) {
  struct Case {
    Connector connector;
    LoginMethod method;
    std::string error;
  };
  const Case cases[] = {
      {claude, LoginMethod::device_code, "Claude Code has no DeviceCode sign-in."},
      {codex, LoginMethod::console, "Codex has no Console sign-in."},
      {codex, LoginMethod::sso, "Codex has no Sso sign-in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Result<Created> created = login(c.connector, c.method);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
  }
  std::filesystem::remove(world_.bin() / "codex");
  EXPECT_EQ(login(codex, LoginMethod::account).error(), "Codex isn't installed.");
  // Counted once at the end, so it covers the three refused methods and the missing program
  // together.
  EXPECT_EQ(open_tabs(), 0u);
}

}  // namespace
}  // namespace lumivar::tool
