// The device commands of system audio through the application's router, on the
// scripted sound server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/audio_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "support/fake_audio.h"
#include "support/fake_desktop.h"

namespace {

using router_test::call;
using router_test::FakeReply;

// The cases share one server and one handler and run in order, so what a script changes stays in
// force for the cases after it: the default sink cleared for "no output device" is also what turns
// the access check from true to false in the last case.
TEST(device_commands, answer_through_the_router) {
  auto server = std::make_shared<platform::audio::fake::FakeAudioServer>();
  server->add_sink("speakers", 44100);
  server->set_default_sink("speakers");
  platform::audio::install_server(server);
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 1}};
  runtime.start();
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(std::shared_ptr<platform::desktop::Desktop>(platform::desktop::fake::create({})));
  auto handler =
      runtime::command_table::make_invoke_handler({.states = states, .runtime = &runtime});

  struct Case {
    std::string name;
    std::function<void()> script;
    platform::desktop::Invocation invocation;
    std::string answer;
  };
  // An answer is written as one string: "json " and the serialized value, or "reject " and the
  // error text.
  const Case cases[] = {
      {"the device list", [] {}, call("list_audio_devices"),
       R"(json [{"id":"default","name":"System Default Microphone","kind":"input",)"
       R"("is_default":true},{"id":"default","name":"System Default Output",)"
       R"("kind":"output","is_default":true}])"},
      {"the default sink's rate", [] {}, call("get_audio_sample_rate"), "json 44100"},
      {"access with a monitor", [] {}, call("check_system_audio_access"), "json true"},
      {"the access request", [] {}, call("request_system_audio_access"), "json null"},
      {"no output device", [&] { server->set_default_sink(""); }, call("get_audio_sample_rate"),
       "reject Failed to access system audio: no default output device"},
      {"no access without an output", [] {}, call("check_system_audio_access"), "json false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    auto reply = std::make_shared<FakeReply>();
    // The cases are const and the handler is given its invocation by move, so each call works on a
    // copy.
    platform::desktop::Invocation invocation = c.invocation;
    EXPECT_TRUE(handler(std::move(invocation), reply));
    EXPECT_EQ(reply->wait(), c.answer);
  }
  // The handler was given a pointer to the runtime, so the threads are stopped and joined while
  // the handler, the states and the server still exist; only then is the fake server uninstalled.
  runtime.stop();
  runtime.join();
  platform::audio::install_server(nullptr);
}

}  // namespace
