/*
 * Compares given lines with the texts last recorded under the same key, and records them in a
 * separate step. delta() changes nothing, so a line keeps coming back as new or corrected until
 * record() is called with it.
 */
#include "lumivar/term/ledger.h"

#include <utility>

namespace lumivar::ledger {

Delta Ledger::delta(const Key& key, const std::vector<Line>& lines) const {
  auto found = entries_.find(key);
  if (found == entries_.end()) return Delta{.first = true};
  const Entry& entry = found->second;
  Delta out{.mode_key = entry.mode_key};
  for (const Line& line : lines) {
    auto recorded = entry.lines.find(line.id);
    if (recorded == entry.lines.end()) {
      out.new_lines.push_back(line.text);
    } else if (recorded->second != line.text) {
      out.corrected.push_back(line.text);
    }
  }
  return out;
}

void Ledger::record(const Key& key, const std::vector<Line>& lines, std::string mode_key) {
  Entry& entry = entries_[key];
  // Ids absent from `lines` keep their recorded text, so recording a partial send forgets nothing.
  for (const Line& line : lines) entry.lines.insert_or_assign(line.id, line.text);
  entry.mode_key = std::move(mode_key);
}

void Ledger::remove_tab(std::string_view tab) {
  std::erase_if(entries_, [&](const auto& item) { return item.first.tab == tab; });
}

}  // namespace lumivar::ledger
