// The shared state of the agent tabs (registered with the application at
// start-up, injected into the tab commands, used by the exit and sign-out
// handlers): the open tabs in creation order and, per tab id, what the tab
// commands keep about a tab (typed input's line guard and typed line
// included), the ledger of sent lines, the process table shared by every
// search for a tab's agent, the meeting copy each tab continues and the
// registry of running compactions. Closing, taking and shutting tabs down.
//
// Threads: any. Each table has its own mutex and no operation holds two at
// once, except that a write holds `guards` while it refreshes the process
// table (with_guard, then with_processes inside it); the `tabs` lock comes
// before any lock of a tab. Killing a tab only signals it: its wait thread
// reports the end.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "lumivar/term/compactions.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/guard_line.h"
#include "lumivar/term/ledger.h"
#include "lumivar/term/process_table.h"
#include "lumivar/term/session.h"
#include "lumivar/term/typed_line.h"

namespace lumivar {

// The error for a tab id that is not open.
inline constexpr std::string_view tab_not_open_text = "this terminal tab is no longer open";

// The launch recorded when an agent tab started its agent program.
struct AgentLaunch {
  std::string command;
  std::optional<std::string> mode_key;
};

class LumivarState {
 public:
  // The open tab with this id, or "this terminal tab is no longer open".
  Result<std::shared_ptr<term::Session>> get(std::string_view id) const;
  // The first tab, in creation order, of that agent program whose child has not
  // exited.
  std::shared_ptr<term::Session> agent(tool::Connector connector) const;
  // Every open tab, removed from the state with its per-tab records (their
  // meeting copies included, so a later tab's copy is not held back).
  std::vector<std::shared_ptr<term::Session>> take_all();
  // Ends every tab (on the calling thread), then stops the running compactions
  // and waits for them, at most 2 s.
  void shutdown_all();

  // Appends a created tab.
  void add(std::shared_ptr<term::Session> session);
  // The open tabs, in creation order (the `tabs` lock is held while `visit`
  // runs for each).
  template <class F>
  void for_each_tab(F&& visit) const {
    std::lock_guard lock(tabs_mutex_);
    for (const auto& tab : tabs_) visit(*tab);
  }
  // Records a launch under a tab id.
  void set_launch(const std::string& id, AgentLaunch launch);
  std::optional<AgentLaunch> launch(const std::string& id) const;
  // When the user last typed into a tab.
  void set_typed_at(const std::string& id, std::chrono::steady_clock::time_point at);
  std::optional<std::chrono::steady_clock::time_point> typed_at(const std::string& id) const;
  // Tabs whose meeting-end handling runs: insert() answers false when present.
  bool begin_ending(const std::string& id);
  void end_ending(const std::string& id);
  // Tabs a context send is typing into: begin_sending() answers false when
  // present (another send runs).
  bool begin_sending(const std::string& id);
  void end_sending(const std::string& id);

  // The meeting copy each tab continues (recorded when the tab is created).
  void set_copy(const std::string& id, compact::CopyTab copy);
  std::optional<compact::CopyTab> copy(std::string_view id) const;
  // Takes the tab's entry out of `copies`.
  std::optional<compact::CopyTab> take_copy(std::string_view id);
  // Whether some tab's entry continues the chat `session_id`.
  bool continues_copy(std::string_view session_id) const;
  // The registry of running compactions, shared with their threads.
  const std::shared_ptr<compact::Compactions>& compactions() const { return compactions_; }

  // Forgets the tab `id` and its records; the session found, if any.
  std::shared_ptr<term::Session> forget(std::string_view id);

  // Runs `use` on the tab's line guard (created empty when missing) with the
  // `guards` lock held throughout.
  template <class F>
  decltype(auto) with_guard(const std::string& id, F&& use) {
    std::lock_guard lock(guards_mutex_);
    return use(guards_[id]);
  }
  // Feeds typed data to the tab's typed line (created empty when missing);
  // true when it completed a reset command.
  bool feed_typed(const std::string& id, std::string_view data);
  // Runs `use` on the ledger of sent lines with its lock held; no other lock of
  // the state is held meanwhile.
  template <class F>
  decltype(auto) with_ledger(F&& use) {
    std::lock_guard lock(ledger_mutex_);
    return use(ledger_);
  }

  // Runs `use` on the shared process table with its lock held throughout: one
  // refresh-and-search per call. Never called with another lock of the state
  // held (but for `guards`, see with_guard), nor from inside for_each_tab.
  template <class F>
  decltype(auto) with_processes(F&& use) {
    std::lock_guard lock(processes_mutex_);
    return use(processes_);
  }

 private:
  mutable std::mutex tabs_mutex_;
  std::vector<std::shared_ptr<term::Session>> tabs_;  // guarded by tabs_mutex_
  mutable std::mutex launches_mutex_;
  std::map<std::string, AgentLaunch, std::less<>> launches_;  // guarded by launches_mutex_
  mutable std::mutex typed_at_mutex_;
  // guarded by typed_at_mutex_
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> typed_at_;
  mutable std::mutex ending_mutex_;
  std::set<std::string, std::less<>> ending_;  // guarded by ending_mutex_
  mutable std::mutex sending_mutex_;
  std::set<std::string, std::less<>> sending_;  // guarded by sending_mutex_
  std::mutex guards_mutex_;
  std::map<std::string, guard::LineGuard, std::less<>> guards_;  // guarded by guards_mutex_
  std::mutex typed_mutex_;
  std::map<std::string, ledger::TypedLine, std::less<>> typed_;  // guarded by typed_mutex_
  std::mutex ledger_mutex_;
  ledger::Ledger ledger_;  // guarded by ledger_mutex_
  std::mutex processes_mutex_;
  term::ProcessTable processes_;  // guarded by processes_mutex_
  mutable std::mutex copies_mutex_;
  std::map<std::string, compact::CopyTab, std::less<>> copies_;  // guarded by copies_mutex_
  const std::shared_ptr<compact::Compactions> compactions_ =
      std::make_shared<compact::Compactions>();
};

// Forgets a tab and kills it on the blocking pool; an unknown id does nothing.
void close(LumivarState& state, std::string_view id);
// Kills the tabs on the blocking pool, in order; the caller does not wait.
void kill_in_background(std::vector<std::shared_ptr<term::Session>> tabs);

}  // namespace lumivar
