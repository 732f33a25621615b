// The application's start-up and main loop. run(), on the main thread, in order:
//   1  sets the start-up clock;
//   2  in a development build, loads one development environment file
//      (runtime/dev_env.h);
//   3  initialises the detailed log;
//   4  points ORT_DYLIB_PATH at the ONNX Runtime library beside the executable
//      (runtime/ort_library.h) and logs the platform checks;
//   5  builds the generated application context on a thread with an 8 MiB stack
//      and joins it at once;
//   6  becomes the single running instance, or hands its launch (arguments and
//      working directory) to the running one and ends with status 0;
//   7  builds the desktop layer with the context's assets and the "lumivar-media"
//      scheme, registers the shared states (the Desktop itself among them), the
//      window-event handler and the IPC handler, and queues the setup hook and
//      then the ready event on the main loop;
//   8  runs the main loop until SIGINT, SIGTERM or SIGHUP ends it, then runs the
//      exit handlers and answers 0.
// Fatal errors end the process with exit code 101 and a message on standard
// error: "unable to create thread with 8MiB stack: {}", "the generated
// application context panicked during its creation", "error while building the
// application: {}", and the setup hook's "Failed to setup app: {}" and "Failed to
// setup main window: {}".
//
// Threads: run() belongs to the process's main thread and must be called before
// any thread of ours exists (it sets environment variables). It installs the
// handlers of the stop signals. The Desktop is deliberately never destroyed:
// detached start-up threads may still hold it when the process ends.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "runtime/run_events.h"
#include "runtime/setup_hook.h"

namespace app_context {
class Context;
}  // namespace app_context

namespace runtime::application {

// The exit code of every fatal start-up error.
inline constexpr int fatal_exit_code = 101;

// What the setup hook, the handlers and the subsystems get of the application.
struct AppHandle {
  std::shared_ptr<platform::desktop::Desktop> desktop;
  std::shared_ptr<platform::desktop::StateRegistry> states;
  // The grants check of plugin commands (the router's); null: unchecked.
  std::function<Status(const platform::desktop::Invocation& call)> plugin_access;
};

struct RunOptions {
  // Whether this is a development build (then development files are read).
  bool dev_build = false;
  // The process's arguments, the program's path first.
  std::vector<std::string> args;
};

// The application: see the header comment. Answers the process's exit code.
int run(const RunOptions& options);

// Writes `message` as a line to standard error (through the detailed log when it
// is on) and ends the process at once with fatal_exit_code.
[[noreturn]] void fatal(std::string_view message);

// The grants check of plugin commands over `context`, as the router asks it for
// every "plugin:..." call (page emits included): the refusal text, or success.
std::function<Status(const platform::desktop::Invocation& call)> plugin_access(
    std::shared_ptr<const app_context::Context> context);

// Builds the generated application context on a thread with an 8 MiB stack and
// joins it; fatal when the thread cannot be created or the build throws.
app_context::Context build_context();

struct WiringOptions {
  // XDG folders for the launch-at-login entry. Must outlive the wiring.
  const core::env::Env* env = &core::env::system_env();
  // The program the launch-at-login entry starts.
  std::filesystem::path executable;
};

// The setup hook's steps for every subsystem this build has.
setup_hook::Steps make_setup_steps(const AppHandle& app, const WiringOptions& options);

// The run-event, window-event and second-launch hooks.
run_events::Hooks make_run_hooks(const AppHandle& app);

// Registers the shared states (the Desktop, the launch-at-login slot), the
// window-event handler and the IPC handler, then queues the setup hook and, after
// it, the ready event on the main loop. When the hook fails, `on_fatal` gets its
// message and the ready event does nothing.
void start(const AppHandle& app, setup_hook::Steps steps, run_events::Hooks hooks,
           std::function<void(std::string message)> on_fatal);

}  // namespace runtime::application
