/*
 * Holds the open tabs and the per-tab tables, which are keyed by tab id and each locked on their
 * own. Lookups hand back copies or shared pointers, so a caller works with the result after the
 * lock is released. A tab leaves through forget() or take_all(), which clear its records table by
 * table and pass the session out. kill() therefore runs with none of these locks held, either on
 * the calling thread at shutdown or on the blocking pool.
 */
#include "lumivar/term/state.h"

#include <algorithm>
#include <utility>

#include "core/blocking_pool.h"
#include "core/runtime.h"

namespace lumivar {

Result<std::shared_ptr<term::Session>> LumivarState::get(std::string_view id) const {
  std::lock_guard lock(tabs_mutex_);
  for (const auto& tab : tabs_) {
    // The returned pointer shares ownership, so the session stays alive for the caller even if
    // another thread forgets the tab meanwhile.
    if (tab->id() == id) return tab;
  }
  return error(std::string(tab_not_open_text));
}

std::shared_ptr<term::Session> LumivarState::agent(tool::Connector connector) const {
  std::lock_guard lock(tabs_mutex_);
  for (const auto& tab : tabs_) {
    if (tab->agent() == connector && !tab->exited()) return tab;
  }
  return nullptr;
}

std::vector<std::shared_ptr<term::Session>> LumivarState::take_all() {
  {
    // Each block releases its mutex before the next one is taken, so no two are held together and
    // the order cannot deadlock.
    std::lock_guard lock(copies_mutex_);
    copies_.clear();
  }
  {
    std::lock_guard lock(launches_mutex_);
    launches_.clear();
  }
  // The typed-at times go with their tabs, so a later tab with a fresh id
  // starts clean and the table does not grow with every closed tab.
  {
    std::lock_guard lock(typed_at_mutex_);
    typed_at_.clear();
  }
  {
    std::lock_guard lock(guards_mutex_);
    guards_.clear();
  }
  {
    std::lock_guard lock(typed_mutex_);
    typed_.clear();
  }
  {
    std::lock_guard lock(ledger_mutex_);
    ledger_ = {};
  }
  std::lock_guard lock(tabs_mutex_);
  // Leaves tabs_ empty and moves the sessions out, so a second call returns an empty list.
  return std::exchange(tabs_, {});
}

void LumivarState::shutdown_all() {
  // take_all() empties `copies` first.
  for (const auto& tab : take_all()) tab->kill();
  // By now each tab has been signalled, so waiting here does not delay their end.
  compactions_->stop_all();
}

void LumivarState::add(std::shared_ptr<term::Session> session) {
  std::lock_guard lock(tabs_mutex_);
  tabs_.push_back(std::move(session));
}

void LumivarState::set_launch(const std::string& id, AgentLaunch launch) {
  std::lock_guard lock(launches_mutex_);
  // A second launch under the same id replaces the first.
  launches_[id] = std::move(launch);
}

std::optional<AgentLaunch> LumivarState::launch(const std::string& id) const {
  std::lock_guard lock(launches_mutex_);
  auto it = launches_.find(id);
  if (it == launches_.end()) return std::nullopt;
  return it->second;
}

void LumivarState::set_typed_at(const std::string& id, std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(typed_at_mutex_);
  typed_at_[id] = at;
}

std::optional<std::chrono::steady_clock::time_point> LumivarState::typed_at(
    const std::string& id) const {
  std::lock_guard lock(typed_at_mutex_);
  auto it = typed_at_.find(id);
  if (it == typed_at_.end()) return std::nullopt;
  return it->second;
}

bool LumivarState::begin_ending(const std::string& id) {
  std::lock_guard lock(ending_mutex_);
  // Test and mark happen under one lock, so of two threads calling with the same id only one gets
  // true; the other gets false until end_ending() removes the id.
  return ending_.insert(id).second;
}

void LumivarState::end_ending(const std::string& id) {
  std::lock_guard lock(ending_mutex_);
  ending_.erase(id);
}

bool LumivarState::begin_sending(const std::string& id) {
  std::lock_guard lock(sending_mutex_);
  // Only the caller that got true may call end_sending(); a refused caller doing so would drop the
  // running send's mark.
  return sending_.insert(id).second;
}

void LumivarState::end_sending(const std::string& id) {
  std::lock_guard lock(sending_mutex_);
  sending_.erase(id);
}

bool LumivarState::feed_typed(const std::string& id, std::string_view data) {
  std::lock_guard lock(typed_mutex_);
  // The typed line persists between calls, so a command may arrive in pieces: "/cl" returns false,
  // then "ear" with a carriage return completes "/clear" and returns true.
  return typed_[id].feed(data);
}

void LumivarState::set_copy(const std::string& id, compact::CopyTab copy) {
  std::lock_guard lock(copies_mutex_);
  copies_[id] = std::move(copy);
}

std::optional<compact::CopyTab> LumivarState::copy(std::string_view id) const {
  std::lock_guard lock(copies_mutex_);
  auto it = copies_.find(id);
  if (it == copies_.end()) return std::nullopt;
  return it->second;
}

std::optional<compact::CopyTab> LumivarState::take_copy(std::string_view id) {
  std::lock_guard lock(copies_mutex_);
  auto it = copies_.find(id);
  if (it == copies_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry.
  compact::CopyTab taken = std::move(it->second);
  copies_.erase(it);
  return taken;
}

bool LumivarState::continues_copy(std::string_view session_id) const {
  std::lock_guard lock(copies_mutex_);
  // The table is keyed by tab id, so finding a chat means scanning the entries.
  return std::any_of(copies_.begin(), copies_.end(),
                     [&](const auto& entry) { return entry.second.session_id == session_id; });
}

std::shared_ptr<term::Session> LumivarState::forget(std::string_view id) {
  (void)take_copy(id);
  {
    std::lock_guard lock(typed_at_mutex_);
    // The map's transparent comparison lets find() take the string_view without building a string;
    // the erase then goes by iterator.
    if (auto it = typed_at_.find(id); it != typed_at_.end()) typed_at_.erase(it);
  }
  {
    std::lock_guard lock(guards_mutex_);
    if (auto it = guards_.find(id); it != guards_.end()) guards_.erase(it);
  }
  {
    std::lock_guard lock(typed_mutex_);
    if (auto it = typed_.find(id); it != typed_.end()) typed_.erase(it);
  }
  {
    std::lock_guard lock(ledger_mutex_);
    ledger_.remove_tab(id);
  }
  {
    std::lock_guard lock(launches_mutex_);
    if (auto it = launches_.find(id); it != launches_.end()) launches_.erase(it);
  }
  std::lock_guard lock(tabs_mutex_);
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id() == id; });
  if (it == tabs_.end()) return nullptr;
  // The pointer is taken before erase() shifts the later tabs down, which keeps the creation order
  // agent() relies on.
  std::shared_ptr<term::Session> found = std::move(*it);
  tabs_.erase(it);
  return found;
}

void close(LumivarState& state, std::string_view id) {
  if (std::shared_ptr<term::Session> session = state.forget(id)) kill_in_background({session});
}

namespace {

boost::asio::awaitable<void> kill_on_pool(std::vector<std::shared_ptr<term::Session>> tabs) {
  // The closure owns the session pointers, so the sessions live until the pool has killed them.
  auto kill_all = [tabs = std::move(tabs)] {
    for (const auto& tab : tabs) tab->kill();
  };
  (void)co_await core::async::run_blocking(std::move(kill_all));
}

}  // namespace

void kill_in_background(std::vector<std::shared_ptr<term::Session>> tabs) {
  if (tabs.empty()) return;
  (void)core::async::runtime().spawn(kill_on_pool(std::move(tabs)));
}

}  // namespace lumivar
