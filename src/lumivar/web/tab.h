// One in-app browser tab as the interface sees it, and the labels of the
// browser's windows and webviews. Plain values: no threads, no failure.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumivar::web {

// Every window and webview of the browser has a label beginning with this, and
// nothing else of the application does.
inline constexpr std::string_view label_prefix = "lumivar-web";
// The borderless window that holds the tabs' webviews.
inline constexpr std::string_view host_label = "lumivar-web-host";
// The application window the browser belongs to.
inline constexpr std::string_view main_label = "main";
// The event announcing a tab's record.
inline constexpr std::string_view changed_event = "lumivar:web-changed";

// "lumivar-web-tab-<n>" and "lumivar-web-popup-<n>"; tabs and pop-ups share n.
std::string tab_label(std::uint64_t number);
std::string popup_label(std::uint64_t number);

struct WebTab {
  std::string id;     // the tab's webview label; never changes
  std::string title;  // "" until the page reports a title
  std::string url;    // the address it was opened with, then the page's at each load
  bool loading = true;
  bool closed = false;  // only in the last record announced for a closed tab
  bool front = false;   // set only in announced records
  friend bool operator==(const WebTab&, const WebTab&) = default;
};

constexpr auto json_record(core::json::Tag<WebTab>) {
  using core::json::field;
  return core::json::record<WebTab>(
      "WebTab", {}, field<&WebTab::id>("id"), field<&WebTab::title>("title"),
      field<&WebTab::url>("url"), field<&WebTab::loading>("loading"),
      field<&WebTab::closed>("closed"), field<&WebTab::front>("front"));
}

}  // namespace lumivar::web
