// The notices the "mcp-notice" window lists: one process-wide list, newest first,
// at most three entries (a fourth pushes out the oldest). Nothing is kept across
// launches. The list only holds entries; showing the window and telling its page
// is refresh()'s work (mcp_server/notice/refresh.h).
//
// Threads: any. The list's mutex is held only to insert, filter, count or copy,
// never while a caller emits events or touches windows.
#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace mcp_server::notice {

// One listed notice, as the page reads it through mcp_notices.
struct Notice {
  std::string id;  // "mcp-notice-" + a version-4 UUID; the toast has the same id
  std::string title;
  std::string description;
  std::optional<std::string> action_label;  // none: no action button
  std::optional<std::string> action_event;  // the event the button raises
  friend bool operator==(const Notice&, const Notice&) = default;
};
constexpr auto json_record(core::json::Tag<Notice>) {
  using core::json::field;
  return core::json::record<Notice>(
      "Notice", field<&Notice::id>("id"), field<&Notice::title>("title"),
      field<&Notice::description>("description"), field<&Notice::action_label>("actionLabel"),
      field<&Notice::action_event>("actionEvent"));
}

// How many notices the window lists at most.
inline constexpr std::size_t max_listed = 3;

class NoticeList {
 public:
  // Puts `notice` first and drops the entries beyond max_listed.
  void insert(Notice notice);
  // Drops every entry with this id; answers whether the list changed.
  bool remove(std::string_view id);
  std::size_t size() const;
  // A copy, newest first.
  std::vector<Notice> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> entries_;  // guarded by mutex_; newest first
};

// The process's list, made on first use.
NoticeList& shown();

}  // namespace mcp_server::notice
