// The event subscriptions of one page document as the desktop layer and the test
// transport keep them (EventSubscriptions in ipc.h): the set of names the page
// listens to, asked by delivery before an event is handed to the page.
//
// Any thread: every call takes the set's own lock, never anything else, so none
// blocks for long. Shared ownership: the carrier of the page holds the current
// document's set, and calls of that document hold it while they run.
#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/desktop/ipc.h"

namespace platform::desktop {

class PageSubscriptions final : public EventSubscriptions {
 public:
  void listen(std::string_view event) override;
  void unlisten(std::string_view event) override;
  bool listens(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> names_;  // guarded by mutex_
};

}  // namespace platform::desktop
