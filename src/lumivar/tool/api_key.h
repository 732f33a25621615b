// Handing a provider API key that the user pasted to the agent program's own
// key store. Only Codex takes a key this way ("codex login --with-api-key",
// the key on its standard input, never on a command line). The application
// keeps no copy: nothing here logs, stores or emits the key.
//
// Threads: save_api_key() runs the program (up to about 12 s): blocking pool
// only, never an async-runtime thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// The error of a pasted text that is not shaped like a key.
inline constexpr std::string_view not_a_key_text =
    "That doesn't look like an API key. Paste the whole key, without spaces.";
// The error when Codex did not end within the run's time limit.
inline constexpr std::string_view save_timed_out_text = "Codex didn't answer in time. Try again.";
// The longest detail of Codex's own output quoted in a failed save, in characters.
inline constexpr std::size_t save_detail_chars = 160;

// Checks the text (api_key(), lumivar/tool/sign_in.h), finds the program and
// writes the trimmed key, without a line end, to the standard input of
// "<program> login --with-api-key". Errors: api_key()'s and resolve()'s texts,
// save_timed_out_text, or "Codex didn't save the key: " with the first line of
// the program's error output (else its standard output) that is not blank,
// trimmed and cut to save_detail_chars characters, or "no details".
Status save_api_key(Connector connector, std::string_view text);

// Test seam: the same with another limit for the program's run.
Status save_api_key(Connector connector, std::string_view text,
                    std::chrono::milliseconds time_limit);

}  // namespace lumivar::tool
