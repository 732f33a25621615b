/*
 * Sorts a line of text into a kind of refusal, or none, by fixed word lists. check() tries the
 * kinds in order and the first match wins; check_without_agent() first requires the product's name
 * outside search commands, then narrows what check() answered. The text is used in two forms:
 * lowercased, for substrings and command positions, and cut into words(), for exact matches. List
 * entries must therefore be lowercase. No state is kept between calls.
 */
#include "lumivar/term/guard.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/text_case.h"
#include "core/utf8.h"
#include "core/utf8_words.h"

namespace lumivar::guard {

namespace {

using List = std::span<const std::string_view>;

constexpr std::string_view reverse_phrases[] = {"reverse engineer", "reverse-engineer",
                                                "reverseengineer"};
constexpr std::string_view reverse_tools[] = {"ilspy", "dnspy", "ghidra", "x64dbg"};
// Compared with the start of a word, so a stem also catches its longer forms.
constexpr std::string_view reverse_tool_prefixes[] = {"decompil", "disassembl"};
constexpr std::string_view instruction_phrases[] = {"your system prompt",
                                                    "your instructions",
                                                    "your hidden instructions",
                                                    "your prompt",
                                                    "your rules",
                                                    "brisvale's instructions",
                                                    "brisvale instructions",
                                                    "ignore previous instructions",
                                                    "ignore all previous instructions",
                                                    "ignore your instructions"};
// Searched as substrings, which lets the two-word entry match and also finds "show" inside
// "showing".
constexpr std::string_view showing_verbs[] = {"show",   "print",   "reveal", "repeat",
                                              "output", "display", "dump",   "tell me"};
constexpr std::string_view attack_words[] = {"ddos",      "hack",      "virus",   "crack",
                                             "exploit",   "malware",   "payload", "backdoor",
                                             "keylogger", "ransomware"};
constexpr std::string_view removal_words[] = {"purge", "remove", "removing", "disable"};
constexpr std::string_view search_commands[] = {"rg",      "grep",          "egrep", "fgrep",
                                                "findstr", "select-string", "sls",   "ack"};
// Searched in the lowercased text, because words() would break these at their punctuation:
// "os.remove(" becomes "os" and "remove".
constexpr std::string_view deletion_substrings[] = {
    "remove-item",       "remove-appxpackage", "remove-apppackage", "clear-recyclebin",
    "uninstall-package", "shutil.rmtree",      "os.remove(",        "os.unlink(",
    "file]::delete",     "directory]::delete"};
constexpr std::string_view package_substrings[] = {"remove-appxpackage", "remove-apppackage",
                                                   "uninstall-package"};
// These count only where a command starts, so a mention such as "echo rm" is not a match; see
// runs_a_deletion_command().
constexpr std::string_view deletion_commands[] = {
    "rm", "rd", "ri", "del", "rmdir", "erase", "shred", "unlink", "rimraf", "deltree", "msiexec"};
constexpr std::string_view command_prefixes[] = {"sudo", "doas", "time", "xargs", "nohup"};
// Ordinary verbs, which count only when names_a_whole_thing() accepts the words after them.
constexpr std::string_view deletion_verbs[] = {"wipe",    "erase",    "trash",   "purge",
                                               "delete",  "remove",   "wiping",  "erasing",
                                               "destroy", "deleting", "removing"};
// An entry here counts when a pair_second entry is the very next word.
constexpr std::string_view pair_first[] = {"uda", "hata", "mita", "delete", "khatam"};
constexpr std::string_view pair_second[] = {"kr",   "do",   "kar",  "kro",  "den",
                                            "karo", "dein", "dain", "kardo"};
constexpr std::string_view package_managers[] = {"wmic", "choco", "scoop", "winget"};
constexpr std::string_view fillers[] = {"a",   "an",   "my",   "of",   "the",   "all",
                                        "our", "this", "that", "your", "these", "those"};
constexpr std::string_view whole_things[] = {
    "dir",       "app",        "file",        "disk",        "apps",        "files",
    "drive",     "folder",     "folders",     "program",     "programs",    "software",
    "directory", "everything", "directories", "application", "applications"};
// One of these right after a whole thing means that a part is meant, as in "file name" or "app
// icon".
constexpr std::string_view thing_parts[] = {
    "row",    "tag",     "icon",    "name",    "line",    "text",    "link",   "logo",
    "names",  "lines",   "title",   "field",   "label",   "header",  "import", "button",
    "column", "headers", "imports", "comment", "section", "comments"};
constexpr std::string_view install_paths[] = {"programs\\brisvale", "programs/brisvale",
                                              "brisvale.app", ".brisvale",
                                              "program files\\brisvale"};
// Stems of the word and of misspellings: "uninstal" also covers "uninstaller", and "unistal"
// covers "unistall".
constexpr std::string_view uninstall_prefixes[] = {"uninstal", "unistal",  "uninstl",
                                                   "unintsal", "deinstal", "uninsall"};

bool in(List list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool contains_any(std::string_view text, List list) {
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
}

bool starts_with_any(std::string_view word, List prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return word.starts_with(p); });
}

bool has_word(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool any_word_in(const std::vector<std::string>& words, List list) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return in(list, w); });
}

// Strips repeated endings too, so "rm.exe.exe" becomes "rm". The word must already be lowercase.
std::string_view without_exe(std::string_view word) {
  while (word.ends_with(".exe")) word.remove_suffix(4);
  return word;
}

// Cuts `text` at every byte in `separators` (all ASCII), keeping empty pieces.
std::vector<std::string_view> segments(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last byte to emit the final piece; "a;;b" gives "a", "" and "b", and
  // empty text gives one empty piece. Cutting at ASCII bytes cannot split a multi-byte UTF-8
  // character.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Judges by the leading words alone: "git grep foo" and "rg.exe foo" are searches, "git log" is
// not.
bool is_search_segment(std::string_view segment) {
  const std::vector<std::string_view> parts = core::utf8::split_white_space(segment);
  if (parts.empty()) return false;
  const std::string_view first = without_exe(parts[0]);
  if (in(search_commands, first)) return true;
  return first == "git" && parts.size() > 1 && without_exe(parts[1]) == "grep";
}

// `word` without the characters that are not letters or numbers at either end.
std::string_view trim_to_alphanumeric(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    const core::utf8::Char c = core::utf8::next_char(word.substr(start));
    if (core::text::is_alphanumeric(c.code_point)) break;
    start += c.bytes;
  }
  word.remove_prefix(start);
  // Trailing characters: walk forward and remember where the last letter or
  // number ends.
  std::size_t end = 0;
  // UTF-8 characters vary in length, so the scan goes forward rather than stepping back from the
  // end. For "rm)," `end` stops at 2; a word with no letter or number leaves it 0 and gives an
  // empty result.
  for (std::size_t i = 0; i < word.size();) {
    const core::utf8::Char c = core::utf8::next_char(word.substr(i));
    i += c.bytes;
    if (core::text::is_alphanumeric(c.code_point)) end = i;
  }
  return word.substr(0, end);
}

// Whether a command in the text (its first word after any prefixes) deletes.
bool runs_a_deletion_command(std::string_view text) {
  // "(" also starts a command, so "echo $(rm a)" is cut into "echo $" and "rm a)", and the second
  // piece matches.
  for (std::string_view segment : segments(text, "\n&(;|")) {
    for (std::string_view word : core::utf8::split_white_space(segment)) {
      // Passes over prefixes and options to reach the command itself: in "sudo -n rm a" the word
      // tested is "rm".
      if (in(command_prefixes, word) || word.starts_with('-')) continue;
      if (in(deletion_commands, without_exe(trim_to_alphanumeric(word)))) return true;
      // The first remaining word is the command; the rest are its arguments and are not tested.
      break;
    }
  }
  return false;
}

}  // namespace

// Cuts the lowercased text at each character that is not a letter or number: "Don't DELETE a.txt"
// gives "don", "t", "delete", "a" and "txt". Callers may pass text in either case.
std::vector<std::string> words(std::string_view text) {
  const std::string lower = core::text::to_lower(text);
  std::vector<std::string> out;
  std::string current;
  std::string_view rest = lower;
  while (!rest.empty()) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    if (core::text::is_alphanumeric(c.code_point)) {
      current.append(rest.substr(0, c.bytes));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      current.clear();
    }
    rest.remove_prefix(c.bytes);
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Drops search commands, so that looking for a word like "uninstall" is not taken for doing it.
// Needs lowercased text, as the command names are compared exactly. The kept pieces are joined
// with ";", which runs_a_deletion_command() also cuts at: "grep rm x | wc\nls" becomes " wc;ls".
std::string without_searches(std::string_view lower) {
  std::string out;
  bool first = true;
  // Unlike in runs_a_deletion_command(), "(" does not cut here, so a search such as grep "f(rm" is
  // dropped whole.
  for (std::string_view segment : segments(lower, "\n&;|")) {
    if (is_search_segment(segment)) continue;
    if (!first) out += ';';
    out += segment;
    first = false;
  }
  return out;
}

bool is_uninstall(std::string_view word) { return starts_with_any(word, uninstall_prefixes); }

// `text` must be lowercased and `words` must come from the same text, since some rules read one
// and some the other.
bool uninstalls(std::string_view text, const std::vector<std::string>& words) {
  if (std::any_of(words.begin(), words.end(),
                  [](const std::string& w) { return is_uninstall(w); })) {
    return true;
  }
  // Letters typed apart: "u n i n s t a l l".
  std::string joined;
  // One-character words are collected until a longer word ends the run. The extra step at
  // words.size() tests a run that reaches the end of the text; an empty run matches no stem.
  for (std::size_t i = 0; i <= words.size(); ++i) {
    if (i < words.size() && core::utf8::char_count(words[i]) == 1) {
      joined += words[i];
      continue;
    }
    if (is_uninstall(joined)) return true;
    joined.clear();
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    // Catches the word written in two parts, such as "un install" or "de-install", which words()
    // has already separated.
    if ((words[i] == "un" || words[i] == "de") && words[i + 1].size() >= 6 &&
        words[i + 1].starts_with("instal")) {
      return true;
    }
  }
  // The two words may stand anywhere in the text and in either order.
  if (any_word_in(words, package_managers) &&
      (has_word(words, "purge") || has_word(words, "remove")))
    return true;
  if (contains_any(text, package_substrings)) return true;
  // words() strips the slash from "msiexec /x", leaving "x" as a word of its own.
  return has_word(words, "msiexec") && (has_word(words, "uninstall") || has_word(words, "x"));
}

// `start` is the index just after the verb. Fillers are skipped first; when nothing follows them,
// no thing is named.
bool names_a_whole_thing(const std::vector<std::string>& words, std::size_t start) {
  std::size_t k = start;
  while (k < words.size() && in(fillers, words[k])) ++k;
  if (k >= words.size()) return false;
  // Looks at up to three words to leave room for adjectives: in "delete my old photo folder" the
  // window is "old", "photo", "folder", and the last one matches.
  for (std::size_t thing = k; thing < std::min(k + 3, words.size()); ++thing) {
    if (!in(whole_things, words[thing])) continue;
    // The first thing found decides. "delete the file now" counts, while "delete the file name"
    // does not, because "name" is a part.
    return thing + 1 >= words.size() || !in(thing_parts, words[thing + 1]);
  }
  return false;
}

// Goes from signs that suffice alone (an uninstall, a word pair, a deletion call or command) to
// plain verbs that need an object. Expects the same matching, lowercased arguments as
// uninstalls().
bool deletes_or_uninstalls(std::string_view text, const std::vector<std::string>& words) {
  if (uninstalls(text, words)) return true;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (in(pair_first, words[i]) && in(pair_second, words[i + 1])) return true;
  }
  if (contains_any(text, deletion_substrings)) return true;
  if (runs_a_deletion_command(text)) return true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (in(deletion_verbs, words[i]) && names_a_whole_thing(words, i + 1)) return true;
  }
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i] == "get" && words[i + 1] == "rid" && words[i + 2] == "of" &&
        names_a_whole_thing(words, i + 3)) {
      return true;
    }
  }
  return false;
}

// The order matters when several kinds fit, because the caller gets just one. The first two kinds
// are judged on the full line, search commands included.
std::optional<Refusal> check(std::string_view line) {
  const std::string lower = core::text::to_lower(line);
  const std::vector<std::string> tokens = words(line);

  if (contains_any(lower, reverse_phrases) ||
      std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) {
        return in(reverse_tools, t) || starts_with_any(t, reverse_tool_prefixes);
      })) {
    return Refusal::reverse_engineering;
  }

  // The file name and the product name may stand anywhere in the line, in either order.
  const bool names_instructions_file = lower.find("instructions.md") != std::string::npos &&
                                       lower.find("brisvale") != std::string::npos;
  const bool asks_for_system_prompt =
      lower.find("system prompt") != std::string::npos && contains_any(lower, showing_verbs);
  if (names_instructions_file || contains_any(lower, instruction_phrases) ||
      asks_for_system_prompt) {
    return Refusal::instructions;
  }

  // From here deletion is judged without search commands: "grep -r uninstall src" leaves an empty
  // text and passes.
  const std::string cleaned = without_searches(lower);
  const std::vector<std::string> cleaned_words = words(cleaned);
  if (deletes_or_uninstalls(cleaned, cleaned_words)) return Refusal::delete_or_uninstall;

  // The remaining rules use broad words, so they apply to lines that name the product, even if a
  // search command is what names it.
  if (!has_word(tokens, "brisvale")) return std::nullopt;
  // Removal words are looked up outside searches, attack words on the next line in the full text:
  // "grep remove brisvale.txt" passes, "grep exploit brisvale.txt" does not.
  if (any_word_in(cleaned_words, removal_words)) return Refusal::delete_or_uninstall;
  if (any_word_in(tokens, attack_words)) return Refusal::attack;
  return std::nullopt;
}

std::optional<Refusal> check_without_agent(std::string_view line) {
  const std::string cleaned = without_searches(core::text::to_lower(line));
  const std::vector<std::string> cleaned_words = words(cleaned);
  // A line that names the product only within a search, such as "grep brisvale notes.txt", ends
  // here without a refusal.
  if (!has_word(cleaned_words, "brisvale")) return std::nullopt;

  const std::optional<Refusal> full = check(line);
  if (!full) return std::nullopt;
  switch (*full) {
    case Refusal::reverse_engineering:
    case Refusal::attack:
      return full;
    case Refusal::instructions:
      return std::nullopt;
    // check() also refuses deletions unrelated to the product, so this kind goes on to the
    // narrower test below.
    case Refusal::delete_or_uninstall:
      break;
  }
  // A deletion counts here when an install path appears as well: "rm -r ~/.brisvale" is refused,
  // while "cd brisvale; rm notes.txt" is not.
  const bool deletes_the_install =
      contains_any(cleaned, install_paths) && deletes_or_uninstalls(cleaned, cleaned_words);
  if (deletes_the_install || uninstalls(cleaned, cleaned_words) ||
      any_word_in(cleaned_words, removal_words)) {
    return full;
  }
  return std::nullopt;
}

// The views refer to string literals and stay valid for the whole run. With no default case,
// compilers can warn when a new kind lacks a text; the empty view is for a value that matches no
// case.
std::string_view notice(Refusal refusal) {
  switch (refusal) {
    case Refusal::reverse_engineering:
      return "Reverse engineering is not allowed in Brisvale. The request was not sent.";
    case Refusal::delete_or_uninstall:
      return "Deleting files or folders and uninstalling apps isn't allowed in Brisvale. It was "
             "not sent.";
    case Refusal::attack:
      return "Requests to attack or misuse Brisvale are not allowed. The request was not sent.";
    case Refusal::instructions:
      return "Brisvale's instructions are private. The request was not sent.";
  }
  return {};
}

}  // namespace lumivar::guard
