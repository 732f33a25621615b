// The application's start-up wiring on the recording fake desktop, with the real
// window module: what is registered before the setup hook runs, the hook's
// effects, the ready event after it, the handlers, and the fatal path.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/token.h"
#include "core/clock.h"
#include "core/env.h"
#include "db/user_db/plog.h"
#include "runtime/application.h"
#include "shell/autostart_commands.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/links.h"

namespace {

using namespace std::chrono_literals;
using platform::desktop::WindowEventKind;
using platform::desktop::fake::FakeDesktop;
using runtime::application::AppHandle;

// The reveal thread outlives a test (it is detached): its clock must too, past
// the static destructors at exit, so it is never destroyed.
core::clock::ManualClock& reveal_clock() {
  static auto* clock = new core::clock::ManualClock;
  return *clock;
}

struct Wiring {
  Wiring() {
    app.desktop = desktop;
    app.states = std::make_shared<platform::desktop::StateRegistry>();
    steps = runtime::application::make_setup_steps(
        app, {.env = &env, .executable = "/opt/brisvale/brisvale"});
    // Runs on its own thread for the life of the process; tested with slow_call.
    steps.watch_main_thread = {};
    // Loads the model runtime on a detached thread that a normal exit would
    // tear down under it; the launched executable's test covers it.
    steps.spawn_audio_prewarm = {};
    steps.mark = [this](std::string_view phase) { marks.emplace_back(phase); };
    hooks = runtime::application::make_run_hooks(app);
    hooks.mark = steps.mark;
    hooks.autostart = false;
    // The reveal's five seconds pass at once.
    hooks.clock = &reveal_clock();
  }

  void start() {
    runtime::application::start(app, steps, hooks,
                                [this](std::string message) { fatal = std::move(message); });
  }

  test_support::TempDir config{"wiring"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", config.path().string()}};
  std::shared_ptr<FakeDesktop> desktop{platform::desktop::fake::create({})};
  AppHandle app;
  runtime::setup_hook::Steps steps;
  runtime::run_events::Hooks hooks;
  std::vector<std::string> marks;
  std::optional<std::string> fatal;
};

TEST(startup_wiring, the_audio_states_are_registered_and_the_window_code_reads_the_flag) {
  Wiring w;
  w.start();
  auto audio = w.app.states->state<speaker::audio_state::AudioState>();
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ((*audio)->vad_config->get(), speaker::audio_state::VadConfig{});
  EXPECT_EQ((*audio)->capture_task->get(), nullptr);
  auto channel = w.app.states->state<speaker::audio_ipc::AudioPcmChannelState>();
  ASSERT_TRUE(channel.has_value());
  EXPECT_FALSE((*channel)->is_ready());
  EXPECT_TRUE((*channel)->json_fallback_enabled.load());
  const auto capturing = window::links::current().system_audio_capturing;
  ASSERT_TRUE(capturing);
  EXPECT_EQ(capturing(), false);
  (*audio)->is_capturing->set(true);
  EXPECT_EQ(capturing(), true);
  (*audio)->is_capturing->set(false);
}

TEST(startup_wiring, states_exist_before_the_setup_hook_and_the_hook_runs_before_ready) {
  Wiring w;
  w.start();
  // Nothing has run yet, but the shared states are there.
  EXPECT_TRUE(w.marks.empty());
  EXPECT_EQ(w.desktop->operation_count(), 0u);
  ASSERT_TRUE(w.app.states->state<platform::desktop::Desktop>().has_value());
  auto slot = w.app.states->state<shell::autostart_commands::AutostartPlugin>();
  ASSERT_TRUE(slot.has_value());
  EXPECT_FALSE((*slot)->plugin().has_value());

  // Setup, then ready; the builder thread makes the summary window.
  ASSERT_TRUE(
      w.desktop->run_until([&] { return w.desktop->find_window("summary").has_value(); }, 20s));
  EXPECT_EQ(w.fatal, std::nullopt);
  EXPECT_EQ(w.marks, (std::vector<std::string>{"setup_start", "setup_end", "ready"}));

  // The boot main window: hidden, far off every screen, 640 by 64.
  const auto main = w.desktop->window_state("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_FALSE(main->visible);
  ASSERT_TRUE(main->options.position.has_value());
  EXPECT_EQ(main->options.position->x, -32000);
  EXPECT_EQ(main->options.position->y, -32000);
  EXPECT_EQ(main->options.inner_size.width, 640);
  EXPECT_EQ(main->options.inner_size.height, 64);
  EXPECT_FALSE(main->options.decorations);
  EXPECT_TRUE(main->options.skip_taskbar);
  EXPECT_TRUE(main->options.visible_on_all_workspaces);

  // The hook added the launch-at-login plugin.
  EXPECT_TRUE((*slot)->plugin().has_value());
}

TEST(startup_wiring, the_summary_window_close_button_hides_it) {
  Wiring w;
  w.start();
  ASSERT_TRUE(
      w.desktop->run_until([&] { return w.desktop->find_window("summary").has_value(); }, 20s));
  ASSERT_TRUE(w.desktop->show("summary").has_value());
  EXPECT_TRUE(w.desktop->simulate_window_event({"summary", WindowEventKind::close_requested}));
  ASSERT_TRUE(w.desktop->find_window("summary").has_value());
  EXPECT_FALSE(w.desktop->find_window("summary")->visible);
}

TEST(startup_wiring, the_ipc_handler_answers_application_commands) {
  Wiring w;
  w.hooks.autostart = true;  // no window threads: only the handler matters here
  w.start();
  w.desktop->run_pending();
  auto call = w.desktop->page_invoke("main", "get_app_version", "{}");
  w.desktop->run_until([&] { return call->finished; }, 20s);
  ASSERT_TRUE(call->finished);
  EXPECT_EQ(call->status, 200u);
  EXPECT_TRUE(call->body_text().starts_with("\"")) << call->body_text();
  auto unknown = w.desktop->page_invoke("main", "no_such_command", "{}");
  w.desktop->run_until([&] { return unknown->finished; }, 20s);
  EXPECT_NE(unknown->body_text().find("Command no_such_command not found"), std::string::npos);
}

TEST(startup_wiring, a_failed_boot_window_is_fatal_and_ready_does_nothing) {
  Wiring w;
  w.desktop->fail_call(1);  // the boot window's create_window
  w.start();
  w.desktop->run_pending();
  EXPECT_EQ(w.fatal, "Failed to setup app: fake failure");
  EXPECT_EQ(w.marks, std::vector<std::string>{"setup_start"});
  EXPECT_EQ(w.desktop->window_labels(), std::vector<std::string>{});
  auto slot = w.app.states->state<shell::autostart_commands::AutostartPlugin>();
  EXPECT_FALSE((*slot)->plugin().has_value());
}

TEST(startup_wiring, persistence_log_lines_name_the_back_end) {
  Wiring w;
  w.start();
  test_support::TempDir logs{"wiring-plog"};
  db::user_db::plog::PersistenceLog log({.folder = logs.path()});
  log.event("wiring_probe", "info", "", "-", "x");
  const std::string text = test_support::read_file(logs.path() / "persistence.log");
  EXPECT_NE(text.find(" origin=" +
                      db::user_db::plog::short_hash(auth::token::current_backend_url()) + " "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" origin=none "), std::string::npos) << text;
}

}  // namespace
