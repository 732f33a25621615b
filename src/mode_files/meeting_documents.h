// The documents attached to a mode, as the models see them during a meeting:
// the mode's uploaded documents (never the files of its connected folders, which
// reach the models through the source snapshot) whose text conversion is
// "ready" and not blank, in id order, within the meeting context limits of
// 500,000 characters a document and 2,000,000 for the mode (Unicode characters
// of the stored text). For the command a document over a limit fails the whole
// read; for the context workspace, which the Meeting Pi worker reads, such a
// document is left out (and named at the end of the text) while the others
// that fit are kept, so one large upload does not cost the worker every source.
//
//   read_documents               the records (blocking, on the shared connection)
//   read_fitting_documents       those within the limits and those left out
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

struct LeftOutDocument {
  std::string id;
  std::string filename;
};
struct FittingDocuments {
  std::vector<MeetingDocument> kept;
  std::vector<LeftOutDocument> left_out;
};
// In id order, a document over 500,000 characters, or one that would take the
// kept ones past 2,000,000, is left out and the later ones are still tried.
// Logged as "[MeetingDocuments] left_out document={} chars={} reason={}".
Result<FittingDocuments> read_fitting_documents(std::string_view mode_id);

inline constexpr std::string_view left_out_heading =
    "# Attached documents left out\n\nThese documents are attached to the mode but are over the "
    "meeting context limit, so their text is not here:";

// Each kept document as "# Attached document: " + the filename as a JSON
// string, "\n\nDocument ID: " + id, "\n\n" + text; joined by "\n\n"; then,
// when documents were left out, left_out_heading and one line "- " + filename
// (a JSON string) + " (Document ID: " + id + ")" for each. Nothing: "".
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
