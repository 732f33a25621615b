// The mark that a context send is typing into a tab: while one is held for a
// tab, another send to it is refused, so two sends never wait for, type into or
// record the same tab at once.
//
// Threads: any; the mark lives in LumivarState's `sending` table behind its own
// lock, taken only to add or remove the entry.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumivar {

class LumivarState;

inline constexpr std::string_view still_sending_text = "Still sending to this terminal.";

// Holds one tab id in `sending`; removes it when dropped, however the send
// ends (a cancelled task's frame drops it too).
class Sending {
 public:
  // None when a send to the tab is already running.
  static std::optional<Sending> begin(std::shared_ptr<LumivarState> state, std::string id);
  Sending(Sending&& other) noexcept : state_(std::move(other.state_)), id_(std::move(other.id_)) {}
  Sending& operator=(Sending&&) = delete;
  Sending(const Sending&) = delete;
  ~Sending();

 private:
  Sending(std::shared_ptr<LumivarState> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}
  std::shared_ptr<LumivarState> state_;  // null once moved from
  std::string id_;
};

}  // namespace lumivar
