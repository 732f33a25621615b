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
};

bool ready() {
  static std::once_flag once;
  static bool initialised = false;
  std::call_once(once, [] {
    initialised = atspi_init() <= 1;  // 1: already initialised by someone else
    atspi_set_timeout(static_cast<gint>(atspi_call_timeout.count()),
                      static_cast<gint>(atspi_call_timeout.count()));
  });
  return initialised;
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
  if (state.found.has_value() || state.elements_left <= 0 || state.depth_left <= 0) return;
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
  if (!ready()) return std::nullopt;
  Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
  if (desktop.object == nullptr) return std::nullopt;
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
