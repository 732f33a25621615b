// Taking a spooled meeting out of the application and bringing it back as text.
// export_transcript() renders a meeting's spool file (spool.h) as a markdown
// transcript and writes it where the user chooses in a save panel; the spool file
// itself stays. pick_transcript_file() lets the user choose such a markdown file
// ("<meeting id>-transcript.md", at most 8 MiB) in an open panel and answers its
// name and text for the interface to recover; the text is not parsed here.
//
// The transcript document:
//   # Live meeting transcript
//
//   > Recovered from the Brisvale transcript spool. Oldest first.
//
//   [R2 14:05] Let's start
//
//   [Note --:--] Action items follow
//
// one block per entry of the spool's "entries" whose "text" is a string with
// something besides white space, in the spool's order. A text that opens with
// "[label]" (1 to 24 bytes, no line feed) names the speaker; any other is a
// "Note". The time is the entry's "timestamp" (Unix ms) as local "%H:%M", or
// "--:--" when it is missing, not an integer or out of range.
//
// Threads and blocking: both operations do file I/O and wait for the user's
// answer in a panel; run them on a blocking-pool worker, never on the main loop.
// They share no state.
//
// Failure: the texts the interface shows, with the system's error text after the
// colon; a cancelled panel is an empty answer, not an error.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"

namespace db::user_db::spool {

class Spool;

inline constexpr std::size_t max_picked_transcript_bytes = 8'388'608;  // 8 MiB
inline constexpr std::string_view transcript_suffix = "-transcript.md";
inline constexpr std::string_view pick_name_text = "Pick a file named <meeting id>-transcript.md";
inline constexpr std::string_view pick_too_large_text =
    "That transcript file is too large to recover";

// A file type offered in a panel: its name and its extensions (without dots).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

struct SavePanel {
  std::string suggested_name;
  std::vector<FileFilter> filters;
};

// A panel for choosing one existing file.
struct OpenPanel {
  std::vector<FileFilter> filters;
};

// The desktop's file panels. Each call blocks until the user answers: the chosen
// local path, nothing when the user cancelled, or the panel's own error text when
// the answer is not a local file path.
class TranscriptPanels {
 public:
  virtual ~TranscriptPanels() = default;
  virtual Result<std::optional<std::filesystem::path>> save_file(const SavePanel& panel) = 0;
  virtual Result<std::optional<std::filesystem::path>> open_file(const OpenPanel& panel) = 0;
};

// "%H:%M" of a Unix time in ms, or nothing when it cannot be shown.
using ClockText = std::function<std::optional<std::string>(std::int64_t unix_ms)>;

// The time in the computer's local time zone (localtime_r and the TZ rules).
std::optional<std::string> local_hour_minute(std::int64_t unix_ms);

// The markdown transcript of a parsed spool file.
std::string transcript_markdown(core::json::Value spool,
                                const ClockText& clock_text = local_hour_minute);

// Renders the meeting's spool file and writes it where the user chooses (created
// 0600 when new, or truncated); answers the written path, or nothing when the user
// cancelled. A spool file that a merge set aside is exported the same way.
// Errors: "invalid conversation id", the spool folder's errors ("no user id to
// spool under"...), "read spool failed: {}", "parse spool failed: {}", the panel's
// text, "write transcript failed: {}".
Result<std::optional<std::filesystem::path>> export_transcript(
    const host::Host& host, const Spool& spool, std::string_view conversation_id,
    TranscriptPanels& panels, const ClockText& clock_text = local_hour_minute);

// A picked transcript, sent to the interface as {"name", "markdown"}.
struct PickedTranscript {
  std::string name;      // the file's name without its folders, as it is
  std::string markdown;  // the content, ill-formed UTF-8 replaced by U+FFFD
  bool operator==(const PickedTranscript&) const = default;
};
constexpr auto json_record(core::json::Tag<PickedTranscript>) {
  using core::json::field;
  return core::json::record<PickedTranscript>("PickedTranscript",
                                              field<&PickedTranscript::name>("name"),
                                              field<&PickedTranscript::markdown>("markdown"));
}

// Lets the user choose a transcript file and reads it; nothing when the user
// cancelled. Needs no signed-in user. Writes "recover_file_picked" ("bytes={}") to
// the persistence log with the uid of the database opened last. Errors: the
// panel's text, "Pick a file named <meeting id>-transcript.md", "read transcript
// failed: {}", "That transcript file is too large to recover".
Result<std::optional<PickedTranscript>> pick_transcript_file(const host::Host& host,
                                                             const Spool& spool,
                                                             TranscriptPanels& panels);

}  // namespace db::user_db::spool
