// The documents attached to a mode, as the models see them during a meeting:
// the mode's uploaded documents (never the files of its connected folders, which
// reach the models through the source snapshot) whose text conversion is
// "ready" and not blank, in id order, within the meeting context limits of
// 500,000 characters a document and 2,000,000 for the mode (Unicode characters
// of the stored text). A document over a limit fails the whole read.
//
//   read_documents               the records (blocking, on the shared connection)
//   render_documents_markdown    one Markdown text for the context workspace
//   load_meeting_documents       the command {modeId} -> [MeetingDocument]
//
// Threads: read_documents and render_documents_markdown block and hold the
// shared connection for the whole query; the command runs them on the blocking
// pool. Log tag "[MeetingDocuments]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace mode_files::meeting_documents {

inline constexpr std::size_t document_char_limit = 500'000;
inline constexpr std::size_t total_char_limit = 2'000'000;

inline constexpr std::string_view not_initialized_text =
    "Meeting document storage is not initialized";
inline constexpr std::string_view list_failed_text = "Meeting document list could not be read";
inline constexpr std::string_view invalid_record_text = "Invalid meeting document record";
inline constexpr std::string_view document_limit_text =
    "An attached document exceeds the meeting context limit";
inline constexpr std::string_view total_limit_text =
    "Attached documents exceed the meeting context limit; attach fewer documents";
inline constexpr std::string_view load_failed_text = "Meeting documents could not be loaded";
inline constexpr std::string_view owner_changed_text = "Meeting document owner changed";

struct MeetingDocument {
  std::string id;
  std::string filename;
  std::string text;
  bool operator==(const MeetingDocument&) const = default;
};
constexpr auto json_record(core::json::Tag<MeetingDocument>) {
  using core::json::field;
  return core::json::record<MeetingDocument>("MeetingDocument", field<&MeetingDocument::id>("id"),
                                             field<&MeetingDocument::filename>("filename"),
                                             field<&MeetingDocument::text>("text"));
}

Result<std::vector<MeetingDocument>> read_documents(std::string_view mode_id);

// Each document as "# Attached document: " + the filename as a JSON string,
// "\n\nDocument ID: " + id, "\n\n" + text; joined by "\n\n". No documents: "".
Result<std::string> render_documents_markdown(std::string_view mode_id);

// What the command asks of the application; tests replace it.
struct Host {
  // Opens the store for the signed-in user (its error text is the reply).
  std::function<Status()> ensure_store;
  // The signed-in user's id, as the user database sees it (the sign-in
  // record's user in the application).
  std::function<Result<std::string>()> signed_in_uid;
};
// Replaces the host of later calls; empty members take the application's.
void set_host(Host host);

// Errors: the store's or sign-in's text, the read's texts, load_failed_text,
// owner_changed_text (the user changed while the documents were read).
boost::asio::awaitable<Result<std::vector<MeetingDocument>>> load_meeting_documents(
    std::string mode_id);

}  // namespace mode_files::meeting_documents
