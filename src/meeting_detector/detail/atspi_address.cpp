#include "meeting_detector/detail/atspi_address.h"

#include <atspi/atspi.h>

#include <mutex>

#include "meeting_detector/classifier.h"

namespace meeting_detector::detail {
namespace {

// Drops a GObject reference at the end of a scope.
template <class T>
struct Ref {
  explicit Ref(T* owned) : object(owned) {}
  T* object = nullptr;
  ~Ref() {
    if (object != nullptr) g_object_unref(object);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

struct ScanState {
  std::optional<std::string> found;
  int elements_left = atspi_element_budget;
  int depth_left = atspi_depth_budget;
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + atspi_walk_limit;
};

// The accessibility library's connection is attached to a main context of our
// own, which only the probe runs (draining what arrived since the last walk),
// so the application's main loop never dispatches into the library while a
// probe uses it from a blocking thread. Null when the library cannot start.
GMainContext* ready() {
  static std::once_flag once;
  static GMainContext* context = nullptr;
  std::call_once(once, [] {
    if (atspi_init() > 1) return;  // 1: already initialised in this process
    context = g_main_context_new();
    atspi_set_main_context(context);
    atspi_set_timeout(static_cast<gint>(atspi_call_timeout.count()),
                      static_cast<gint>(atspi_call_timeout.count()));
  });
  return context;
}

std::optional<std::string> text_of(AtspiAccessible* element) {
  Ref<AtspiText> text{atspi_accessible_get_text_iface(element)};
  if (text.object == nullptr) return std::nullopt;
  GError* failure = nullptr;
  const gint count = atspi_text_get_character_count(text.object, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    return std::nullopt;
  }
  gchar* value = atspi_text_get_text(text.object, 0, count, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    g_free(value);
    return std::nullopt;
  }
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  g_free(value);
  if (out.empty()) return std::nullopt;
  return out;
}

void scan(AtspiAccessible* element, ScanState& state) {
  if (state.found.has_value() || state.elements_left <= 0 || state.depth_left <= 0 ||
      std::chrono::steady_clock::now() > state.deadline) {
    return;
  }
  --state.elements_left;
  GError* failure = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    return;
  }
  if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT) {
    if (std::optional<std::string> value = text_of(element);
        value.has_value() && classifier::looks_like_address(*value)) {
      state.found = std::move(value);
      return;
    }
  }
  const gint children = atspi_accessible_get_child_count(element, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    return;
  }
  --state.depth_left;
  for (gint i = 0; i < children && !state.found.has_value() && state.elements_left > 0; ++i) {
    Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(element, i, &failure)};
    if (failure != nullptr) {
      g_error_free(failure);
      failure = nullptr;
      continue;
    }
    if (child.object != nullptr) scan(child.object, state);
  }
  ++state.depth_left;
}

bool is_active(AtspiAccessible* window) {
  Ref<AtspiStateSet> states{atspi_accessible_get_state_set(window)};
  return states.object != nullptr && atspi_state_set_contains(states.object, ATSPI_STATE_ACTIVE);
}

// The application's focused window, else its first one.
AtspiAccessible* focused_window(AtspiAccessible* application) {
  GError* failure = nullptr;
  const gint count = atspi_accessible_get_child_count(application, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    return nullptr;
  }
  AtspiAccessible* first = nullptr;
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, &failure);
    if (failure != nullptr) {
      g_error_free(failure);
      failure = nullptr;
      continue;
    }
    if (window == nullptr) continue;
    if (is_active(window)) {
      if (first != nullptr) g_object_unref(first);
      return window;
    }
    if (first == nullptr) {
      first = window;
    } else {
      g_object_unref(window);
    }
  }
  return first;
}

}  // namespace

std::optional<std::string> atspi_browser_address(int pid) {
  GMainContext* context = ready();
  if (context == nullptr) return std::nullopt;
  while (g_main_context_iteration(context, FALSE)) {
  }
  Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
  if (desktop.object == nullptr) return std::nullopt;
  // Read everything fresh: the library's cache follows events, which nothing
  // dispatches between walks.
  atspi_accessible_clear_cache(desktop.object);
  GError* failure = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.object, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    return std::nullopt;
  }
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> application{
        atspi_accessible_get_child_at_index(desktop.object, i, &failure)};
    if (failure != nullptr) {
      g_error_free(failure);
      failure = nullptr;
      continue;
    }
    if (application.object == nullptr) continue;
    const guint app_pid = atspi_accessible_get_process_id(application.object, &failure);
    if (failure != nullptr) {
      g_error_free(failure);
      failure = nullptr;
      continue;
    }
    if (static_cast<int>(app_pid) != pid) continue;
    Ref<AtspiAccessible> window{focused_window(application.object)};
    if (window.object == nullptr) return std::nullopt;
    ScanState state;
    scan(window.object, state);
    return state.found;
  }
  return std::nullopt;
}

}  // namespace meeting_detector::detail
