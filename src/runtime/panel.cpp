#include "runtime/panel.h"

#include <memory>
#include <mutex>
#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace runtime::panel {

namespace pd = platform::desktop;

namespace {

constexpr std::string_view main_label = "main";

using Listener = std::function<void(std::string_view event_name)>;

// The listener of the last init(); it lives as long as the process.
struct ListenerSlot {
  std::mutex mutex;
  std::shared_ptr<const Listener> listener;  // guarded by mutex
};

ListenerSlot& listener_slot() {
  static auto* const slot = new ListenerSlot;
  return *slot;
}

// `text` in double quotes, with quotes and backslashes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string listener_line(std::string_view event_name, std::string_view package_name) {
  if (event_name == became_key) {
    return "[info]: " + quoted(package_name) + " panel becomes key window!";
  }
  if (event_name == resigned_key) return "[info]: panel resigned from key window!";
  return {};
}

Status init(pd::Desktop& desktop, Options options) {
  if (!desktop.find_window(main_label)) {
    return error("window `" + std::string(main_label) + "` not found");
  }
  // A utility window stays above ordinary ones and has no task-list entry of its
  // own; keep-above and sticky ask for the rest explicitly, because window
  // managers differ in what they read into the type.
  BV_TRY(desktop.set_window_kind(main_label, pd::WindowKind::utility));
  BV_TRY(desktop.set_always_on_top(main_label, true));
  BV_TRY(desktop.set_visible_on_all_workspaces(main_label, true));
  BV_TRY(desktop.set_skip_taskbar(main_label, true));
  // The listener goes on last, once the window is a panel.
  std::function<void(std::string)> log = std::move(options.log);
  if (!log) log = [](std::string line) { logging::write("{}", line); };
  auto listener = std::make_shared<const Listener>(
      [name = std::move(options.package_name), log = std::move(log)](std::string_view event) {
        std::string line = listener_line(event, name);
        if (!line.empty()) log(std::move(line));
      });
  {
    ListenerSlot& slot = listener_slot();
    const std::lock_guard lock(slot.mutex);
    slot.listener = std::move(listener);
  }
  return {};
}

void on_window_event(const pd::WindowEvent& event) {
  if (event.label != main_label) return;
  std::string_view name;
  switch (event.kind) {
    case pd::WindowEventKind::focused:
      name = became_key;
      break;
    case pd::WindowEventKind::unfocused:
      name = resigned_key;
      break;
    case pd::WindowEventKind::close_requested:
    case pd::WindowEventKind::destroyed:
      return;
  }
  std::shared_ptr<const Listener> listener;
  {
    ListenerSlot& slot = listener_slot();
    const std::lock_guard lock(slot.mutex);
    listener = slot.listener;
  }
  if (listener) (*listener)(name);
}

}  // namespace runtime::panel
