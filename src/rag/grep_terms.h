// The literal terms of a question for the grep leg of retrieval: identifier-like
// tokens (versions, ticket numbers, file names, hashtags), a word followed by a
// short number ("sprint 12" -> "sprint-12"), and plain words only when the
// question asks for a literal search; and the written forms under which one
// term may be stored (joined by "-", "_", " " or nothing). Characters are
// Unicode scalar values; lower-casing is core::text::to_lower. Pure; any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rag::grep_terms {

inline constexpr std::size_t max_terms = 8;

// At most 8 lower-case terms of at least 3 characters, duplicate-free, in the
// order the rules produce them.
std::vector<std::string> extract_grep_terms(std::string_view question);

// The term itself first, then (for 2 to 4 pieces split at " ", "-", ".", "/",
// "_") the pieces joined by "-", "_", " " and nothing, each once.
std::vector<std::string> term_variants(std::string_view term);

// One of the 15 stop words (the caller lower-cases first).
bool is_grep_stopword(std::string_view word);

}  // namespace rag::grep_terms
