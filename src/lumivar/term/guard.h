// The input guard: whether a line the user typed into a tab may reach the
// program in it. It refuses reverse engineering, deleting files or uninstalling
// apps, attacks on the application and requests for the application's
// instructions. `check` is the full test; `check_without_agent` is the lighter
// one for a tab where no agent program runs, which refuses only requests aimed
// at the application itself.
//
// Pure text processing on fixed word lists: no state, no files, no processes.
// Any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivar::guard {

enum class Refusal { reverse_engineering, delete_or_uninstall, attack, instructions };

// Whether `line` may be sent (none) or why not.
std::optional<Refusal> check(std::string_view line);
std::optional<Refusal> check_without_agent(std::string_view line);

// The text the interface shows for a refusal.
std::string_view notice(Refusal refusal);

// `text` lower-cased (full Unicode) and cut into its maximal runs of letters
// and numbers, in order.
std::vector<std::string> words(std::string_view text);

// A lower-cased text without its search commands: the segments between line
// feeds, "&", ";" and "|" whose first word is a search program ("grep", "rg",
// "git grep" ...) are dropped, and the rest are joined with ";".
std::string without_searches(std::string_view lower);

// Whether the lower-cased, search-free text and its words ask to delete files
// or folders or to uninstall something.
bool deletes_or_uninstalls(std::string_view text, const std::vector<std::string>& words);
// Whether the text and its words ask to uninstall something.
bool uninstalls(std::string_view text, const std::vector<std::string>& words);
// Whether one word is a form (or common misspelling) of "uninstall".
bool is_uninstall(std::string_view word);
// Whether the words from `start` name a whole thing ("my old folder",
// "everything") rather than a part of one ("the file header").
bool names_a_whole_thing(const std::vector<std::string>& words, std::size_t start);

}  // namespace lumivar::guard
