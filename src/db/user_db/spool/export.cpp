/*
 * Turns a meeting's spool file into a markdown transcript at a place the user picks, and reads
 * such a transcript back as a name and a text. The export checks the id, reads, parses and renders
 * the spool file and only then opens the save panel, so a spool that cannot be read fails before
 * the user is asked anything. The pick works the other way round: panel first, then the check of
 * the name, then a read with a size limit and an entry in the persistence log.
 */
#include "db/user_db/spool/export.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>
#include <limits>
#include <utility>

#include "core/file_modes.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/reconcile.h"
#include "db/user_db/spool/spool.h"

namespace db::user_db::spool {
namespace {

using core::json::Kind;
using core::json::Value;

constexpr std::string_view document_header =
    "# Live meeting transcript\n\n"
    "> Recovered from the Brisvale transcript spool. Oldest first.\n\n";
constexpr std::size_t max_speaker_label_bytes = 24;
constexpr std::string_view unknown_time = "--:--";

using Fd = core::UniqueFd;

// Replaces the content in place, so a failure midway leaves a shortened file behind. write() may
// take fewer bytes than offered: if it takes 4 of 10, remove_prefix leaves 6 for the next round. A
// call interrupted by a signal is simply repeated.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, core::private_file_mode));
  if (fd.get() < 0) return error(std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close() can report a write error that came late, so its result counts. release() gives up the
  // descriptor first, otherwise the destructor of fd would close the same number a second time.
  if (::close(fd.release()) != 0) return error(std::strerror(errno));
  return {};
}

// Accepts both integer kinds of the parser, but an unsigned value above the int64 maximum answers
// nothing instead of wrapping to a negative time. Fractions and strings answer nothing as well.
std::optional<std::int64_t> integer_of(std::optional<Value> value) {
  if (!value.has_value()) return std::nullopt;
  if (value->kind() == Kind::signed_integer) return value->as_signed();
  if (value->kind() == Kind::unsigned_integer &&
      value->as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value->as_unsigned());
  return std::nullopt;
}

// Only text is lowered, so suffix must already be in lower case. "abc-Transcript.MD" matches
// "-transcript.md"; bytes outside A to Z are compared as they are.
bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The host's own log wins; without one the event goes to the log of the process.
plog::PersistenceLog& log_of(const host::Host& host) {
  return host.persistence_log != nullptr ? *host.persistence_log : plog::process_log();
}

}  // namespace

std::optional<std::string> local_hour_minute(std::int64_t unix_ms) {
  // Whole seconds, rounded down also before 1970.
  std::int64_t seconds = unix_ms / 1000;
  // Division truncates towards zero, so -1 ms gives 0 with remainder -1 and is corrected to second
  // -1. For -1000 ms the remainder is 0 and -1 stands.
  if (unix_ms % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min);
}

std::string transcript_markdown(Value spool, const ClockText& clock_text) {
  std::string out(document_header);
  const std::optional<Value> entries = spool.find("entries");
  // A spool without an entries array still gives a document, made of the header alone.
  if (!entries.has_value() || entries->kind() != Kind::array) return out;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Value entry = entries->at(i);
    const std::optional<Value> text = entry.find("text");
    if (!text.has_value() || text->kind() != Kind::string) continue;
    const std::string_view trimmed = core::utf8::trim_start_white_space(text->as_string());
    if (trimmed.empty()) continue;

    // These defaults hold unless a complete label is found: a text with an empty or too long label
    // keeps its brackets and is shown whole as a Note.
    std::string_view speaker = "Note";
    std::string_view line = trimmed;
    if (trimmed.front() == '[') {
      // For "[R2] Let's start" close is 3, so the label is the 2 bytes from position 1, "R2", and
      // the line is what follows the bracket without its leading white space.
      const std::size_t close = trimmed.find(']', 1);
      if (close != std::string_view::npos) {
        const std::string_view label = trimmed.substr(1, close - 1);
        if (!label.empty() && label.size() <= max_speaker_label_bytes &&
            label.find('\n') == std::string_view::npos) {
          speaker = label;
          line = core::utf8::trim_start_white_space(trimmed.substr(close + 1));
        }
      }
    }
    // Stays empty when the timestamp is no usable integer or when clock_text cannot show it; both
    // cases print unknown_time.
    std::optional<std::string> time;
    if (const std::optional<std::int64_t> stamp = integer_of(entry.find("timestamp")))
      time = clock_text(*stamp);
    out +=
        fmt::format("[{} {}] {}\n\n", speaker, time ? std::string_view(*time) : unknown_time, line);
  }
  return out;
}

Result<std::optional<std::filesystem::path>> export_transcript(const host::Host& host,
                                                               const Spool& spool,
                                                               std::string_view conversation_id,
                                                               TranscriptPanels& panels,
                                                               const ClockText& clock_text) {
  // The id becomes part of a file name below, so it is checked before any path is built from it.
  if (!is_valid_conversation_id(conversation_id)) return error(std::string(invalid_id_text));
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, spool.dir(host));

  const std::filesystem::path file = spool_file(folder, conversation_id);
  std::expected<std::string, core::whole_file::ReadError> bytes = core::whole_file::read(file);
  // Only a missing file leads to the copy set aside; other read errors are reported at once. If
  // that copy cannot be read either, bytes still holds the first error, and that is the one the
  // user sees.
  if (!bytes.has_value() && bytes.error().code == ENOENT) {
    // A file the merge set aside is still this meeting's latest copy.
    std::filesystem::path aside = file;
    // Appends to the whole file name; replace_extension() would drop the existing extension and
    // look for a different file.
    aside += set_aside_extension;
    if (auto kept = core::whole_file::read(aside); kept.has_value()) bytes = std::move(kept);
  }
  if (!bytes.has_value())
    return error(fmt::format("read spool failed: {}", core::whole_file::error_text(bytes.error())));

  Result<core::json::Document> parsed = core::json::parse(*bytes);
  if (!parsed.has_value()) return error("parse spool failed: " + parsed.error());
  const std::string document = transcript_markdown(parsed->root(), clock_text);

  SavePanel panel;
  // A meeting with the id "abc" is offered as "abc-transcript.md", a name that
  // pick_transcript_file() accepts again.
  panel.suggested_name = std::string(conversation_id) + std::string(transcript_suffix);
  panel.filters = {FileFilter{"Markdown", {"md"}}};
  BV_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> chosen, panels.save_file(panel));
  if (!chosen.has_value()) return std::optional<std::filesystem::path>();

  if (Status written = write_file(*chosen, document); !written.has_value())
    return error("write transcript failed: " + written.error());
  return chosen;
}

Result<std::optional<PickedTranscript>> pick_transcript_file(const host::Host& host,
                                                             const Spool& spool,
                                                             TranscriptPanels& panels) {
  OpenPanel panel;
  panel.filters = {FileFilter{"Brisvale transcript", {"md"}}};
  BV_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> chosen, panels.open_file(panel));
  if (!chosen.has_value()) return std::optional<PickedTranscript>();

  const std::string name = chosen->filename().string();
  // The name is answered unchanged, so it must be valid UTF-8 already. The suffix is checked here
  // because the panel's filter asks only for the extension md.
  if (name.empty() || core::utf8::to_valid(name) != name ||
      !ends_with_ascii_case_insensitive(name, transcript_suffix))
    return error(std::string(pick_name_text));

  // Non-blocking, so that a named pipe cannot hold the worker.
  const std::expected<std::string, core::whole_file::ReadError> bytes = core::whole_file::read(
      *chosen, {.max_bytes = max_picked_transcript_bytes, .non_blocking = true});
  if (!bytes.has_value()) {
    // Size gets its own text, since the general message would show a system error that does not
    // explain the limit.
    if (bytes.error().failure == core::whole_file::Failure::too_large)
      return error(std::string(pick_too_large_text));
    return error(
        fmt::format("read transcript failed: {}", core::whole_file::error_text(bytes.error())));
  }

  // Logs the size of the file as read, not its name or text. The count can differ from the size of
  // the answered markdown, where one ill-formed byte may become the three bytes of U+FFFD.
  log_of(host).event("recover_file_picked", "info", spool.last_session_uid().value_or(""), "-",
                     fmt::format("bytes={}", bytes->size()));
  return std::optional<PickedTranscript>(PickedTranscript{name, core::utf8::to_valid(*bytes)});
}

}  // namespace db::user_db::spool
