/*
 * Answers whether a word is in a fixed English list by binary search over an array sorted at
 * compile time, with no state that changes at run time.
 */
#include "rag/function_words.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text_case.h"

namespace rag::function_words {
namespace {

// Sorted, for the binary search.
constexpr auto words = [] {
  // The size must equal the number of words: a larger one would leave empty strings in the array,
  // and the empty word would then be found; a smaller one does not compile.
  std::array<std::string_view, 144> list = {
      "a",      "about",   "after",  "again",    "all",       "also",     "am",     "an",
      "and",    "any",     "are",    "aren't",   "arent",     "as",       "at",     "be",
      "been",   "before",  "being",  "both",     "but",       "by",       "can",    "can't",
      "cant",   "could",   "did",    "didn't",   "didnt",     "do",       "does",   "doesn't",
      "doesnt", "doing",   "don't",  "done",     "dont",      "down",     "each",   "few",
      "for",    "from",    "had",    "has",      "have",      "having",   "he",     "her",
      "here",   "hers",    "him",    "his",      "how",       "i",        "i'm",    "if",
      "im",     "in",      "into",   "is",       "isn't",     "isnt",     "it",     "it's",
      "its",    "just",    "let",    "let's",    "lets",      "may",      "me",     "might",
      "mine",   "more",    "most",   "must",     "my",        "no",       "nor",    "not",
      "of",     "off",     "on",     "only",     "or",        "other",    "our",    "ours",
      "out",    "over",    "own",    "same",     "shall",     "she",      "should", "so",
      "some",   "such",    "than",   "that",     "the",       "their",    "theirs", "them",
      "then",   "there",   "these",  "they",     "this",      "those",    "to",     "too",
      "under",  "up",      "us",     "very",     "was",       "wasn't",   "wasnt",  "we",
      "were",   "weren't", "werent", "what",     "when",      "where",    "which",  "who",
      "whom",   "whose",   "why",    "will",     "with",      "won't",    "wont",   "would",
      "you",    "your",    "yours",  "could've", "should've", "would've", "we're",  "they're"};
  // The list as written is not fully in order (its last row is not), so this sort is what makes
  // the search valid. The apostrophe sorts before letters, so "can't" precedes "cant".
  std::sort(list.begin(), list.end());
  return list;
}();

}  // namespace

bool is_function_word(std::string_view word) {
  // The list is lower case, so "The" has to be looked up as "the".
  const std::string lower = core::text::ascii_lower(word);
  return std::binary_search(words.begin(), words.end(), std::string_view(lower));
}

}  // namespace rag::function_words
