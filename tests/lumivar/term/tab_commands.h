// A test on real tabs made through the application's lumivar_term rows: a
// private HOME, the recording desktop and the tab state registered as shared
// states, and each command answered through the router as the text the page
// would get ("json …"). Every tab is ended and HOME restored afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/fixtures.h"
#include "lumivar/term/state.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_groups/lumivar_term.h"
#include "support/fake_desktop.h"

namespace term_test {

using TermRows = ipc::Dispatcher<runtime::command_groups::LumivarTermCommands>;

// The "id" of a created tab's answer; empty when it has none.
inline std::string created_id(const std::string& answer) {
  const std::size_t start = answer.find(R"("id":")");
  if (start == std::string::npos) return {};
  const std::size_t from = start + 6;
  return answer.substr(from, answer.find('"', from) - from);
}

class TabCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    // Tabs start in the home folder and the work folder lies below it.
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path.c_str(), 1);
    states_->manage(std::static_pointer_cast<platform::desktop::Desktop>(desktop_));
    states_->manage(state_);
  }
  void TearDown() override {
    state_->shutdown_all();
    lumivar::tool::set_search_path_for_test("");
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }

  std::string answer(platform::desktop::Invocation invocation) {
    return router_test::routed_answer<TermRows>(std::move(invocation), {states_, &runtime_});
  }
  std::string call(std::string command, std::string payload = "{}") {
    return answer(router_test::call(std::move(command), std::move(payload)));
  }

  Folder home_;
  std::optional<std::string> old_home_;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_{
      platform::desktop::fake::create({})};
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<lumivar::LumivarState> state_ = std::make_shared<lumivar::LumivarState>();
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

}  // namespace term_test
