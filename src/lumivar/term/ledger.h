// The ledger of sent lines: which transcript lines have been typed into which
// tab, for which meeting and which run of the agent program, so that sending
// meeting context types only the lines the agent has not seen and the lines
// whose text changed since. Kept in memory only; a tab's entries go with a
// reset command typed in it and with the tab.
//
// Threads: a Ledger is not locked itself; the one in LumivarState is used under
// its `ledger` lock (LumivarState::with_ledger), never held across a wait.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace lumivar::ledger {

// One transcript line of a send request; the same id may come again with
// another text.
struct Line {
  std::string id;
  std::string text;
};

// What the ledger keeps apart: a restarted agent (new process id) or another
// meeting starts with nothing recorded.
struct Key {
  std::string tab;
  // The meeting's context folder name.
  std::string meeting;
  std::uint32_t agent_pid = 0;
  friend bool operator==(const Key&, const Key&) = default;
  friend auto operator<=>(const Key& a, const Key& b) {
    return std::tie(a.tab, a.meeting, a.agent_pid) <=> std::tie(b.tab, b.meeting, b.agent_pid);
  }
};

struct Entry {
  // The mode key of the latest recorded send.
  std::string mode_key;
  // Line id to the text it had when last recorded.
  std::map<std::string, std::string, std::less<>> lines;
};

struct Delta {
  // Texts of the given lines whose id is not recorded, in the given order.
  std::vector<std::string> new_lines;
  // Texts of the given lines recorded with another text, in the given order.
  std::vector<std::string> corrected;
  // The entry's mode key; none without an entry.
  std::optional<std::string> mode_key;
  // No entry for the key (both lists are then empty).
  bool first = false;
};

class Ledger {
 public:
  // What of `lines` the key has not received as it is now.
  Delta delta(const Key& key, const std::vector<Line>& lines) const;
  // Records `lines` (a later line with the same id wins) and the mode key.
  void record(const Key& key, const std::vector<Line>& lines, std::string mode_key);
  // Removes every entry of the tab.
  void remove_tab(std::string_view tab);
  const std::map<Key, Entry>& entries() const { return entries_; }

 private:
  std::map<Key, Entry> entries_;
};

}  // namespace lumivar::ledger
