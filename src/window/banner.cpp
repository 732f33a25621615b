#include "window/banner.h"

#include <utility>

#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/geometry.h"

namespace window::banner {

namespace pd = platform::desktop;

namespace {

constexpr pd::LogicalSize banner_size{426, 114};

Status build(pd::Desktop& desktop) {
  pd::WindowOptions options;
  options.label = label;
  options.url = pd::app_url("meeting-banner");
  options.title = "BrisVale - Meeting";
  options.inner_size = banner_size;
  options.resizable = false;
  options.visible = false;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focus = false;
  // Not an assist window: never protected from capture.
  options.content_protected = false;
  return desktop.create_window(std::move(options));
}

// On the main thread.
void show_now(pd::Desktop& desktop) {
  if (desktop.find_window(label)) {
    logging::write("[show_banner_window] Reusing existing meeting banner window");
  } else {
    const Status built = build(desktop);
    if (!built.has_value()) {
      logging::write("[show_banner_window] Failed to create: {}",
                     "Failed to create banner window: " + built.error());
      return;
    }
    logging::write("[show_banner_window] Created meeting banner window");
  }
  // Put back whatever anything else changed since the last show.
  (void)desktop.set_size(label, banner_size);
  (void)desktop.set_accept_focus(label, false);
  (void)desktop.set_always_on_top(label, true);
  const Status placed =
      geometry::position_window_top_right(desktop, label, edge_margin, edge_margin);
  if (placed.has_value()) {
    logging::write("[show_banner_window] Positioned meeting banner");
  } else {
    logging::write("[show_banner_window] Failed to position banner: {}", placed.error());
  }
  const Status shown = desktop.show(label);
  if (!shown.has_value()) {
    logging::write("[show_banner_window] Failed to show banner: {}", shown.error());
    return;
  }
  logging::write("[show_banner_window] Banner shown");
  const Status emitted = desktop.emit(shown_event, "null");
  if (emitted.has_value()) {
    logging::write("[show_banner_window] Emitted banner-window-shown signal");
  } else {
    logging::write("[show_banner_window] Failed to emit banner-window-shown: {}", emitted.error());
  }
}

// Hides the banner when it exists; answers whether it existed and the hide's
// outcome.
struct Hidden {
  bool existed = false;
  Status outcome;
};

Hidden hide_existing(pd::Desktop& desktop) {
  if (!desktop.find_window(label)) return {};
  return {true, desktop.hide(label)};
}

}  // namespace

void show(std::shared_ptr<pd::Desktop> desktop) {
  pd::Desktop& target = *desktop;
  (void)target.run_on_main([desktop = std::move(desktop)] { show_now(*desktop); });
}

std::string_view app_display_name(std::string_view app_name) {
  if (app_name == "Zoom") return "Zoom";
  if (app_name == "Teams") return "Teams";
  return "Google Meet";
}

void hide(pd::Desktop& desktop, const links::Links& links) {
  links.clear_pending_banner();
  const Hidden hidden = hide_existing(desktop);
  if (!hidden.existed) {
    logging::write("[hide_banner_window] Meeting banner window not found");
  } else if (hidden.outcome.has_value()) {
    logging::write("[hide_banner_window] Banner hidden");
  } else {
    logging::write("[hide_banner_window] Failed to hide banner: {}", hidden.outcome.error());
  }
}

// The interface's text stays out of the log: the lines name the app it maps to.
void dismiss(pd::Desktop& desktop, std::string_view app_name, const links::Links& links) {
  links.clear_pending_banner();
  const std::string_view app = app_display_name(app_name);
  const Hidden hidden = hide_existing(desktop);
  if (!hidden.existed) {
    logging::write("[dismiss_meeting_banner] Meeting banner window not found for {}", app);
  } else if (hidden.outcome.has_value()) {
    logging::write("[dismiss_meeting_banner] Banner hidden for {}", app);
  } else {
    logging::write("[dismiss_meeting_banner] Failed to hide banner: {}", hidden.outcome.error());
  }
  logging::write("[dismiss_meeting_banner] Setting cooldown for {}", app);
  links.start_banner_cooldown(app);
}

}  // namespace window::banner
