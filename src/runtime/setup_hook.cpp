#include "runtime/setup_hook.h"

#include <fmt/format.h>

#include <utility>

namespace runtime::setup_hook {
namespace {

template <class F>
void call_if(const F& step) {
  if (step) step();
}

void log(const Steps& steps, std::string line) {
  if (steps.log) steps.log(std::move(line));
}

}  // namespace

Status run(const Steps& steps) {
  if (steps.mark) steps.mark("setup_start");

  if (steps.create_boot_main_window) {
    if (Status built = steps.create_boot_main_window(); !built.has_value()) {
      return error(fmt::format("Failed to setup app: {}", built.error()));
    }
  }
  call_if(steps.watch_main_thread);
  call_if(steps.start_meeting_context);
  call_if(steps.start_meeting_pi);
  call_if(steps.start_lumivar);
  call_if(steps.start_source_snapshots);
  if (steps.read_mcp_setting && steps.start_mcp_server && steps.read_mcp_setting()) {
    steps.start_mcp_server();
  }
  if (steps.setup_global_shortcuts) {
    if (Status shortcuts = steps.setup_global_shortcuts(); !shortcuts.has_value()) {
      log(steps, fmt::format("Failed to setup global shortcuts: {}", shortcuts.error()));
    }
  }
  if (steps.setup_main_window) {
    if (Status set_up = steps.setup_main_window(); !set_up.has_value()) {
      return error(fmt::format("Failed to setup main window: {}", set_up.error()));
    }
  }
  call_if(steps.start_click_through);
  if (steps.init_panel) {
    if (Status panel = steps.init_panel(); !panel.has_value()) {
      return error(fmt::format("Failed to setup app: {}", panel.error()));
    }
  }
  if (steps.read_device_id) {
    Result<std::string> id = steps.read_device_id();
    if (id.has_value() && steps.store_device_id) steps.store_device_id(std::move(*id));
  }
  if (steps.add_autostart_plugin) {
    if (Status added = steps.add_autostart_plugin(); !added.has_value()) {
      log(steps, fmt::format("Failed to initialize autostart plugin: {}", added.error()));
    }
  }
  call_if(steps.start_meeting_detector);
  call_if(steps.spawn_audio_prewarm);

  if (steps.mark) steps.mark("setup_end");
  return {};
}

}  // namespace runtime::setup_hook
