// The capture-hiding commands through the router, as a page calls them, on the
// fake desktop with the settings file in a temporary config home: answers,
// argument errors, and a save that fails in a read-only folder leaving windows,
// memory and file agreeing.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/assist_detectability.h"
#include "window/commands.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
namespace ic = ipc;
using router_test::call;
using router_test::FakeReply;

struct CaptureHidingCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"get_assist_windows_detectable", &window::commands::get_assist_windows_detectable>(
          ic::injected),
      ic::sync<"set_assist_windows_detectable", &window::commands::set_assist_windows_detectable>(
          ic::injected, ic::injected, ic::key("detectable")),
  };
};

const std::string hidden_switch_file = "{\n  \"detectable\": false\n}";
const std::string shown_switch_file = "{\n  \"detectable\": true\n}";
const std::string set_command = "set_assist_windows_detectable";

// Root passes every permission check on files; for as long as this lives, the
// calling thread does not (its effective capabilities lose the overrides), so a
// read-only folder refuses root too. Nothing changes for other users.
class NoPermissionOverride {
 public:
  NoPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const unsigned cap : {unsigned{CAP_DAC_OVERRIDE}, unsigned{CAP_DAC_READ_SEARCH}}) {
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    }
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~NoPermissionOverride() {
    if (dropped_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  NoPermissionOverride(const NoPermissionOverride&) = delete;
  NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// The commands read the process's environment: the config home points into a
// temporary folder for as long as a Host lives.
class Host {
 public:
  Host() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_home_ = old;
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    // The switch is the process's: every case starts from the empty folder's value,
    // with the application icon asked for.
    window::assist_detectability::load();
    window::assist_detectability::request_app_icon(*desktop, true);
    for (const char* label : {"main", "summary"}) {
      pd::WindowOptions options;
      options.label = label;
      options.url = pd::app_url("index.html");
      EXPECT_TRUE(desktop->create_window(options).has_value());
    }
    states->manage(std::static_pointer_cast<pd::Desktop>(desktop));
  }
  ~Host() {
    std::error_code ignored;
    fs::permissions(config_dir(), fs::perms::owner_all, ignored);
    if (old_config_home_) {
      ::setenv("XDG_CONFIG_HOME", old_config_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  std::string invoke(const std::string& command, const std::string& payload = "{}") {
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler(call(command, payload), reply));
    return reply->wait();
  }

  fs::path config_dir() const { return home_.path() / "io.brisvale.brisvale"; }
  std::optional<std::string> file_text() const {
    const fs::path file = config_dir() / window::assist_detectability::settings_file_name;
    if (!fs::exists(file)) return std::nullopt;
    return test_support::read_file(file);
  }
  std::vector<bool> protection() const {
    return {desktop->window_state("main")->content_protected,
            desktop->window_state("summary")->content_protected};
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const pd::fake::Operation& o : desktop->operations()) {
      if (o.kind == "emit") out.push_back(o.detail);
    }
    return out;
  }

  std::shared_ptr<pd::fake::FakeDesktop> desktop{pd::fake::create({})};

 private:
  test_support::TempDir home_{"capture-hiding-commands"};
  std::optional<std::string> old_config_home_;
  std::shared_ptr<pd::StateRegistry> states = std::make_shared<pd::StateRegistry>();

 public:
  pd::InvokeHandler handler =
      ipc::router::make_invoke_handler_for<CaptureHidingCommands>({.states = states});
};

TEST(capture_hiding_commands, switch_and_answer) {
  struct Case {
    const char* name;
    std::optional<bool> hidden_before;  // switched off and saved before the call
    bool read_only;                     // the config folder is read-only for the call
    std::string payload;
    std::string answer;
    std::optional<std::string> file;
    std::vector<bool> protection;  // "main", "summary"
    std::string get_answer;
    std::vector<std::string> events;
  };
  const std::string changed = "assist-windows-detectable-changed ";
  const Case cases[] = {
      {"hide",
       std::nullopt,
       false,
       R"({"detectable":false})",
       "json false",
       hidden_switch_file,
       {true, true},
       "json false",
       {changed + "false"}},
      {"show again",
       true,
       false,
       R"({"detectable":true})",
       "json true",
       shown_switch_file,
       {false, false},
       "json true",
       {changed + "false", changed + "true"}},
      {"a read-only folder: nothing moves",
       true,
       true,
       R"({"detectable":true})",
       "reject Failed to save assist window settings: Permission denied",
       hidden_switch_file,
       {true, true},
       "json false",
       {changed + "false"}},
      {"no value",
       std::nullopt,
       false,
       "{}",
       "reject command set_assist_windows_detectable missing required key detectable",
       std::nullopt,
       {false, false},
       "json true",
       {}},
      {"a value that is not a boolean",
       std::nullopt,
       false,
       R"({"detectable":"no"})",
       "reject invalid args `detectable` for command `set_assist_windows_detectable`: invalid "
       "type: string \"no\", expected a boolean",
       std::nullopt,
       {false, false},
       "json true",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    EXPECT_EQ(host.invoke("get_assist_windows_detectable"), "json true");
    if (c.hidden_before) {
      ASSERT_EQ(host.invoke(set_command, R"({"detectable":false})"), "json false");
    }
    {
      std::optional<NoPermissionOverride> no_override;
      if (c.read_only) {
        fs::permissions(host.config_dir(), fs::perms::owner_read | fs::perms::owner_exec);
        no_override.emplace();
      }
      EXPECT_EQ(host.invoke(set_command, c.payload), c.answer);
    }
    EXPECT_EQ(host.protection(), c.protection);
    EXPECT_EQ(host.file_text(), c.file);
    EXPECT_EQ(host.invoke("get_assist_windows_detectable"), c.get_answer);
    EXPECT_EQ(host.protection(), c.protection) << "reading changed nothing";
    EXPECT_EQ(host.events(), c.events);
  }
}

// Runs in a fresh child process with detailed logging on: the switch names its
// value and the page that asked.
TEST(capture_hiding_commands, the_switch_is_logged_with_the_asking_page) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    test_support::TempDir data("capture-hiding-log");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
    Host host;
    auto reply = std::make_shared<FakeReply>();
    host.handler(call(set_command, R"({"detectable":false})", "summary", "summary"), reply);
    if (reply->wait() != "json false") std::exit(2);
    const std::string log =
        test_support::read_file(data.path() / "Brisvale" / "logs" / "brisvale.log");
    if (log.find("] [stealth] mode switch detectable=false asked_by=summary\n") ==
        std::string::npos) {
      std::exit(3);
    }
    if (log.find("] [taskbar] apply detectable=false requested_visible=true\n") ==
        std::string::npos) {
      std::exit(4);
    }
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
