// The IPC commands of the spool of unsaved meetings: save a meeting's copy,
// append a shown transcript line to its meeting's line log and end that log,
// ask whether one is spooled, export a spooled meeting as a markdown transcript
// through the save panel, and pick a transcript file for recovery through the
// open panel. The work of each call runs on the blocking pool (spool.h,
// line_log.h, export.h); a panel holds its worker until the user answers.
//
// Answers: paths as text, with bytes that are not UTF-8 shown as U+FFFD; null for
// a cancelled panel and for every spool_status that finds no file. A worker that
// does not finish answers "<command> join error: {}" with its cause (spool_status
// answers null instead).
//
// The panels are the dialog plugin's (platform/desktop/dialog.h) on the calling
// application's desktop; tests install a scripted override there, or pass their
// own through Deps.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/result.h"
#include "db/user_db/host.h"
#include "db/user_db/spool/export.h"
#include "db/user_db/spool/line_log.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace platform::desktop::dialog {
class Dialogs;
}  // namespace platform::desktop::dialog

namespace db::user_db::spool_commands {

// What a command reaches, so that it can run against fakes.
struct Deps {
  std::shared_ptr<const host::Host> host;
  // Must outlive every call that was handed it.
  spool::Spool* spool = nullptr;
  // Must outlive every call that was handed it.
  spool::LineLogs* line_logs = nullptr;
  // The save and open panels; only the export and the pick use them.
  std::shared_ptr<platform::desktop::dialog::Dialogs> dialogs;
  // The hour and minute of a transcript line.
  spool::ClockText clock_text = spool::local_hour_minute;
};

// spool_save_conversation {conversation, reason}: the written file's path.
boost::asio::awaitable<Result<std::string>> spool_save_conversation(nlohmann::json conversation,
                                                                    std::string reason);
// spool_append_transcript_line {conversation, entry}: the line log's path.
boost::asio::awaitable<Result<std::string>> spool_append_transcript_line(
    nlohmann::json conversation, nlohmann::json entry);
// spool_close_transcript_lines {conversationId, stored}.
boost::asio::awaitable<Status> spool_close_transcript_lines(std::string conversation_id,
                                                            bool stored);
// spool_status {conversationId}: the spool file's path, or null.
boost::asio::awaitable<std::optional<std::string>> spool_status(std::string conversation_id);
// spool_export_transcript {conversationId}: the written transcript's path, or
// null when the user cancelled.
boost::asio::awaitable<Result<std::optional<std::string>>> spool_export_transcript(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string conversation_id);
// pick_transcript_file: {name, markdown}, or null when the user cancelled.
boost::asio::awaitable<Result<std::optional<spool::PickedTranscript>>> pick_transcript_file(
    std::shared_ptr<platform::desktop::Desktop> desktop);

// The same with given dependencies.
boost::asio::awaitable<Result<std::string>> spool_save_conversation_with(
    Deps deps, nlohmann::json conversation, std::string reason);
boost::asio::awaitable<Result<std::string>> spool_append_transcript_line_with(
    Deps deps, nlohmann::json conversation, nlohmann::json entry);
boost::asio::awaitable<Status> spool_close_transcript_lines_with(Deps deps,
                                                                 std::string conversation_id,
                                                                 bool stored);
boost::asio::awaitable<std::optional<std::string>> spool_status_with(Deps deps,
                                                                     std::string conversation_id);
boost::asio::awaitable<Result<std::optional<std::string>>> spool_export_transcript_with(
    Deps deps, std::string conversation_id);
boost::asio::awaitable<Result<std::optional<spool::PickedTranscript>>> pick_transcript_file_with(
    Deps deps);

}  // namespace db::user_db::spool_commands
