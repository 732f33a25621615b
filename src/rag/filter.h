// The admission filter of the retrieval index: keeps empty, too short (under
// 10 bytes trimmed), too long (over 2,000 bytes trimmed), system-typed and
// prompt-like texts out. Logs its verdict with the tag "[RAG Filter]".
// Pure apart from the log; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rag::filter {

inline constexpr std::size_t min_bytes = 10;
inline constexpr std::size_t max_bytes = 2000;

bool should_store_text(std::string_view text, const std::optional<std::string>& entry_type);

}  // namespace rag::filter
