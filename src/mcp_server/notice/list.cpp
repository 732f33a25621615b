/*
 * Keeps the listed notices in a vector with the newest in front, each method locking for its own
 * work only.
 */
#include "mcp_server/notice/list.h"

#include <algorithm>
#include <utility>

namespace mcp_server::notice {

void NoticeList::insert(Notice notice) {
  const std::lock_guard lock(mutex_);
  entries_.insert(entries_.begin(), std::move(notice));
  // With C, B, A listed, inserting D gives D, C, B, A, and the cut to three drops A.
  if (entries_.size() > max_listed) entries_.resize(max_listed);
}

// False for an id already gone, as when a lifetime ends after the user closed the notice.
bool NoticeList::remove(std::string_view id) {
  const std::lock_guard lock(mutex_);
  return std::erase_if(entries_, [id](const Notice& entry) { return entry.id == id; }) > 0;
}

std::size_t NoticeList::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<Notice> NoticeList::entries() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

void NoticeList::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
}

NoticeList& shown() {
  static NoticeList list;
  return list;
}

}  // namespace mcp_server::notice
