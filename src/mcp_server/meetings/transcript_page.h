// One page of a past meeting's transcript for get_meeting_transcription:
// the lines after a cursor (the last seq the client saw), at most `limit` of
// them and at most page_text_bytes of line text, each with its seq, time,
// speaker name and text. The lines are the meeting's normalized transcript rows
// (resume markers left out), or, for a meeting that has no such rows at all,
// the JSON snapshot kept on its card (every element with a string "text",
// numbered by its place in the array).
//
// A line's text may begin with a speaker label in square brackets ("[R3] ",
// "[Mic] "): split_speaker takes it off and speaker_label names it.
//
// Threads and blocking: transcript_page runs its statements on the caller's
// connection; the other functions are pure.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mcp_server/meetings/reading.h"

namespace mcp_server::meetings {

// Line text per page, in UTF-8 bytes after the speaker labels are taken off.
// The first line of a page is kept whatever its size.
inline constexpr std::size_t page_text_bytes = 32'000;
inline constexpr std::uint64_t max_page_lines = 500;

// One line read for a page.
struct Line {
  std::string text;            // as stored, label included
  std::int64_t seq = 0;        // the row's ordinal, or the snapshot element's index
  std::int64_t timestamp = 0;  // Unix ms
};

struct SpeakerSplit {
  std::optional<std::string_view> label;
  std::string_view text;  // the rest; the whole text when there is no label
};

// A label is the text between a leading "[" and the first "]" when it is 1 to
// 24 bytes long and holds no space; the rest then starts after the "]" and its
// leading white space.
SpeakerSplit split_speaker(std::string_view text);

// "unknown" without a label, "user" for "Mic", the person's name for a voice
// in `voices`, else the label itself.
std::string speaker_label(std::optional<std::string_view> label,
                          const std::map<std::string, std::string>& voices);

// {"has_more", "lines": [{"at", "seq", "speaker", "text"}...], "meeting_id",
// "next_after_seq", "untrusted_content"} for the lines with seq > after (-1:
// from the start), `limit` at most (1-500). None when the meeting does not
// exist.
ReaderOutcome transcript_page(platform::sqlite::Connection& connection, std::string_view meeting_id,
                              std::int64_t after, std::uint64_t limit);

}  // namespace mcp_server::meetings
