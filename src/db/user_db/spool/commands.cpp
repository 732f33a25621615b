/*
 * Runs the spool's file work for the interface on the blocking pool, so that the calling coroutine
 * suspends instead of waiting on the disk or on a panel. The short functions gather the
 * process-wide dependencies and pass them to their _with counterparts, which also accept
 * dependencies chosen by the caller. There the arguments move into a job, the job calls the spool,
 * the line logs or the transcript functions, and its result comes back through co_await. Paths
 * become valid UTF-8 text inside the job.
 */
#include "db/user_db/spool/commands.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/spool/spool.h"
#include "platform/desktop/dialog.h"

namespace db::user_db::spool_commands {
namespace {

namespace dialog = platform::desktop::dialog;
namespace fs = std::filesystem;

// Copies each name with its extensions and keeps the order in which the filters were given.
std::vector<dialog::Filter> filters_of(const std::vector<spool::FileFilter>& filters) {
  std::vector<dialog::Filter> out;
  out.reserve(filters.size());
  for (const spool::FileFilter& f : filters) out.push_back({f.name, f.extensions});
  return out;
}

// The transcript panels as the dialog plugin shows them: no title and no
// starting folder, the suggested name and the filters as asked.
class DialogPanels final : public spool::TranscriptPanels {
 public:
  // Keeps only a reference, so the Dialogs object must outlive the panels. The jobs below ensure
  // this: their captured Deps hold the shared pointer while the panels live on the job's stack.
  explicit DialogPanels(dialog::Dialogs& dialogs) : dialogs_(dialogs) {}

  Result<std::optional<fs::path>> save_file(const spool::SavePanel& panel) override {
    dialog::SaveOptions options;
    options.default_name = panel.suggested_name;
    options.filters = filters_of(panel.filters);
    return dialogs_.save_file(options);
  }

  Result<std::optional<fs::path>> open_file(const spool::OpenPanel& panel) override {
    dialog::OpenOptions options;
    options.filters = filters_of(panel.filters);
    return dialogs_.open_file(options);
  }

 private:
  dialog::Dialogs& dialogs_;
};

// Path bytes need not be UTF-8, while the answers are text. The result is for showing: once a byte
// has been replaced it no longer names the file on disk.
std::string path_text(const fs::path& path) { return core::utf8::to_valid(path.native()); }

// A null desktop leaves dialogs null too, which suits the commands that open no panel; the export
// and the pick answer an error in that case. clock_text keeps its default, the local time.
Deps process_deps(std::shared_ptr<platform::desktop::Desktop> desktop) {
  Deps deps;
  deps.host = host::process_host();
  deps.spool = &spool::process_spool();
  deps.line_logs = &spool::process_line_logs();
  if (desktop) deps.dialogs = dialog::for_desktop(std::move(desktop));
  return deps;
}

}  // namespace

boost::asio::awaitable<Result<std::string>> spool_save_conversation_with(
    Deps deps, nlohmann::json conversation, std::string reason) {
  // The job owns its arguments because it runs on a worker: references into the coroutine frame
  // would tie the worker to the lifetime of that frame.
  auto job = [deps = std::move(deps), conversation = std::move(conversation),
              reason = std::move(reason)]() -> Result<std::string> {
    // A failed save leaves the job here with its own error text; the join prefix below belongs to
    // a worker that did not finish.
    BV_ASSIGN_OR_RETURN(const fs::path file, deps.spool->save(*deps.host, conversation, reason));
    return path_text(file);
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("spool_save_conversation"));
}

boost::asio::awaitable<Result<std::string>> spool_append_transcript_line_with(
    Deps deps, nlohmann::json conversation, nlohmann::json entry) {
  auto job = [deps = std::move(deps), conversation = std::move(conversation),
              entry = std::move(entry)]() -> Result<std::string> {
    // The spool goes along because a new log needs its folder. Appends in flight together take
    // turns on the mutex in LineLogs, so a caller that needs a fixed line order must await one
    // append before it starts the next.
    BV_ASSIGN_OR_RETURN(const fs::path file,
                        deps.line_logs->append(*deps.host, *deps.spool, conversation, entry));
    return path_text(file);
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("spool_append_transcript_line"));
}

boost::asio::awaitable<Status> spool_close_transcript_lines_with(Deps deps,
                                                                 std::string conversation_id,
                                                                 bool stored) {
  // With stored true the log file is removed; with false the log only ends and its file stays on
  // disk.
  auto job = [deps = std::move(deps), conversation_id = std::move(conversation_id), stored] {
    return deps.line_logs->close(conversation_id, stored);
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("spool_close_transcript_lines"));
}

boost::asio::awaitable<std::optional<std::string>> spool_status_with(Deps deps,
                                                                     std::string conversation_id) {
  // The return type is written out because the two returns differ, nullopt and a string, and a
  // lambda cannot deduce one type from them.
  auto job = [deps = std::move(deps),
              conversation_id = std::move(conversation_id)]() -> std::optional<std::string> {
    std::optional<fs::path> file = deps.spool->status(*deps.host, conversation_id);
    if (!file) return std::nullopt;
    return path_text(*file);
  };
  // Two layers: the outer Result tells whether the worker finished, the inner optional whether it
  // found a file. Both an outer error and an empty inner value reach the caller as nullopt.
  Result<std::optional<std::string>> found = co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("spool_status"));
  // A worker that did not finish finds no file.
  if (!found.has_value()) co_return std::nullopt;
  co_return std::move(*found);
}

boost::asio::awaitable<Result<std::optional<std::string>>> spool_export_transcript_with(
    Deps deps, std::string conversation_id) {
  auto job = [deps = std::move(deps),
              conversation_id =
                  std::move(conversation_id)]() -> Result<std::optional<std::string>> {
    // Checked before the spool file is read, so without a panel nothing is rendered or written.
    if (!deps.dialogs) return error(std::string(dialog::no_display_text));
    DialogPanels panels(*deps.dialogs);
    BV_ASSIGN_OR_RETURN(const std::optional<fs::path> written,
                        spool::export_transcript(*deps.host, *deps.spool, conversation_id, panels,
                                                 deps.clock_text));
    // A cancelled panel is a success that holds an empty optional, which keeps it apart from the
    // errors returned above.
    if (!written) return std::optional<std::string>();
    return std::optional<std::string>(path_text(*written));
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("spool_export_transcript"));
}

boost::asio::awaitable<Result<std::optional<spool::PickedTranscript>>> pick_transcript_file_with(
    Deps deps) {
  auto job = [deps = std::move(deps)]() -> Result<std::optional<spool::PickedTranscript>> {
    if (!deps.dialogs) return error(std::string(dialog::no_display_text));
    DialogPanels panels(*deps.dialogs);
    // The picked name needs no path_text(), since pick_transcript_file() refuses a name that is
    // not valid UTF-8.
    return spool::pick_transcript_file(*deps.host, *deps.spool, panels);
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("pick_transcript_file"));
}

boost::asio::awaitable<Result<std::string>> spool_save_conversation(nlohmann::json conversation,
                                                                    std::string reason) {
  // This is a plain function, not a coroutine: process_deps() runs at the call, and the arguments
  // move into the frame of the inner coroutine, so no reference to a local survives the return.
  return spool_save_conversation_with(process_deps(nullptr), std::move(conversation),
                                      std::move(reason));
}

boost::asio::awaitable<Result<std::string>> spool_append_transcript_line(
    nlohmann::json conversation, nlohmann::json entry) {
  return spool_append_transcript_line_with(process_deps(nullptr), std::move(conversation),
                                           std::move(entry));
}

boost::asio::awaitable<Status> spool_close_transcript_lines(std::string conversation_id,
                                                            bool stored) {
  return spool_close_transcript_lines_with(process_deps(nullptr), std::move(conversation_id),
                                           stored);
}

boost::asio::awaitable<std::optional<std::string>> spool_status(std::string conversation_id) {
  return spool_status_with(process_deps(nullptr), std::move(conversation_id));
}

boost::asio::awaitable<Result<std::optional<std::string>>> spool_export_transcript(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string conversation_id) {
  // The desktop is passed on for its dialogs, which the job then keeps alive until the user has
  // answered.
  return spool_export_transcript_with(process_deps(std::move(desktop)), std::move(conversation_id));
}

boost::asio::awaitable<Result<std::optional<spool::PickedTranscript>>> pick_transcript_file(
    std::shared_ptr<platform::desktop::Desktop> desktop) {
  return pick_transcript_file_with(process_deps(std::move(desktop)));
}

}  // namespace db::user_db::spool_commands
