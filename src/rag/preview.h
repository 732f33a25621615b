// Short previews of texts for log lines and search snippets.
// Pure; any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rag {

// The first `max_chars` characters (never split), followed by "..." when the
// text has more; otherwise the whole text.
std::string preview_str(std::string_view text, std::size_t max_chars);

// `text` shortened to at most `max_bytes` bytes without splitting a character.
std::string_view prefix_bytes(std::string_view text, std::size_t max_bytes);

// Rust's debug form of an optional text: Some("…") or None.
std::string debug_optional(const std::optional<std::string>& value);

}  // namespace rag
