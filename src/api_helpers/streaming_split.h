// How an AI answer's text is cut into the pieces the interface receives one
// event at a time, and how long to pause between them.
//
// Pure functions: any thread, no blocking.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace api_helpers {

// Cuts `text` into words, each with all the white space (Unicode White_Space)
// after it; white space at the start forms a piece of its own. Joining the
// pieces gives `text` back exactly. An empty text gives no piece.
//   "Hello world, how" -> "Hello ", "world, ", "how"
std::vector<std::string> split_for_streaming(std::string_view text);

// The pause between the pieces of one delta of `pieces` pieces: none below two,
// else 300 ms / pieces (whole milliseconds), at most 12 ms; so one delta's pauses
// add up to less than 300 ms.
std::chrono::milliseconds stream_pause(std::size_t pieces);

}  // namespace api_helpers
