// English function words (articles, pronouns, auxiliaries, prepositions,
// conjunctions, question words) that the full-text leg leaves out of a
// question: every stored turn holds some of them, so a match on one says
// nothing about the turn, and a leg that matched on them would hand unrelated
// turns over as context. Pure; any thread.
#pragma once
#include <string_view>

namespace rag::function_words {

// Whether `word` (any case, as the full-text leg keeps it: letters, digits and
// the ASCII apostrophe) is one of them.
bool is_function_word(std::string_view word);

}  // namespace rag::function_words
