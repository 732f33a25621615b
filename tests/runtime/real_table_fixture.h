// A test of page calls through the application's real command table and real
// grants on the fake desktop: the windows named by the test are made first (on
// the interface's page), and call() answers as the page would get it.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "app_context/context.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "runtime/application.h"
#include "runtime/command_table.h"
#include "support/fake_desktop.h"

namespace runtime_test {

class RealTableTest : public ::testing::Test {
 protected:
  // Installs the table and makes the windows labelled `labels`.
  void open_windows(std::initializer_list<const char*> labels, bool visible) {
    namespace pd = platform::desktop;
    static const auto context =
        std::make_shared<const app_context::Context>(app_context::generate());
    auto states = std::make_shared<pd::StateRegistry>();
    states->manage(std::shared_ptr<pd::Desktop>(desktop_));
    desktop_->set_invoke_handler(runtime::command_table::make_invoke_handler(
        {.states = states, .plugin_access = runtime::application::plugin_access(context)}));
    for (const char* label : labels) {
      pd::WindowOptions options;
      options.label = label;
      options.url = pd::app_url("index.html");
      options.visible = visible;
      ASSERT_TRUE(desktop_->create_window(options).has_value());
    }
  }

  // The body the page `page` gets for `command` with the JSON `body`.
  std::string call(const std::string& page, const std::string& command, const std::string& body) {
    auto result = desktop_->page_invoke(page, command, body);
    desktop_->run_pending();
    return result->body_text();
  }

  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_ =
      platform::desktop::fake::create({});
};

}  // namespace runtime_test
