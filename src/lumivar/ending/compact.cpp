/*
 * Decides whether the chat copy of a closed tab is worth compacting and carries the run through.
 * after_end() moves the work to a detached thread, where consider() gathers the attachment and the
 * file size, lets skip_reason() judge them, and brackets run() with begin() and finish() on the
 * shared registry. Failures end as log lines or as fields of the result, since no one waits for
 * the thread.
 */
#include "lumivar/ending/compact.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/logging.h"
#include "lumivar/sessions/listing.h"
#include "mode_files/agent_session.h"

namespace lumivar::compact {

namespace agent_session = mode_files::agent_session;

// Works only on values already read, with no I/O. The first failing check gives the reason, so the
// order decides what is logged, and the null checks on the attachment and the size must stay ahead
// of the lines that dereference them.
std::optional<std::string> skip_reason(
    const std::optional<agent_session::AttachedSession>& attachment, const CopyTab& tab,
    std::optional<std::uintmax_t> file_bytes) {
  if (!attachment) return "chat no longer attached";
  // Both sides must agree: the agent recorded in the attachment and the kind of program the tab
  // ran.
  if (attachment->agent != "claude" || tab.agent.kind != tool::ConnectorKind::claude) {
    return "not a Claude chat";
  }
  if (tab.is_private) return "private chat";
  if (!attachment->fork) return "not a meeting copy";
  // The original chat is never compacted. With session_id "A" and copy_id "B", a tab on "A" stops
  // at the first test, a tab on "C" at the second, and only "B" goes on.
  if (tab.session_id == attachment->session_id || attachment->copy_id != tab.session_id) {
    return "not the remembered copy";
  }
  if (!file_bytes) return "copy file not found";
  // The limit itself still counts as small: 1048576 bytes is skipped, 1048577 is compacted.
  if (*file_bytes <= small_copy_bytes) return "copy is small";
  return std::nullopt;
}

Considered consider(Compactions& registry, const CopyTab& tab, const sessions::Stores& stores,
                    const RunTiming& timing) {
  // A failed read leaves this empty, so it is reported as "chat no longer attached", the same as a
  // folder without an attachment.
  std::optional<agent_session::AttachedSession> attachment;
  if (Result<std::optional<agent_session::AttachedSession>> read =
          agent_session::for_directory(tab.directory_id);
      read.has_value()) {
    attachment = std::move(*read);
  }
  // Stays empty both when no file is found and when its size cannot be read. Zero would wrongly
  // read as a small copy.
  std::optional<std::uintmax_t> file_bytes;
  if (std::optional<std::filesystem::path> file =
          sessions::claude_file(stores, tab.session_id, tab.folder)) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(*file, ec);
    if (!ec) file_bytes = size;
  }
  Considered considered;
  if (std::optional<std::string> reason = skip_reason(attachment, tab, file_bytes)) {
    logging::write("lumivar: meeting copy not compacted: {}", *reason);
    considered.skipped = std::move(reason);
    return considered;
  }
  // An empty flag means another run holds this chat. This path returns without finish(), because
  // the registration belongs to that other run.
  const StopFlag stop = registry.begin(tab.session_id);
  if (!stop) {
    considered.busy = true;
    return considered;
  }
  const auto started = std::chrono::steady_clock::now();
  // The size is present here, since skip_reason() gives a reason when it is missing. The division
  // rounds down: 1048577 bytes is logged as 1024 KB.
  logging::write("lumivar: compacting the meeting copy ({} KB)", *file_bytes / 1024);
  std::string outcome = run(tab, stop, timing);
  // Reached for each outcome text run() returns, "not started" included, so the chat does not stay
  // registered as busy.
  registry.finish(tab.session_id);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  logging::write("lumivar: meeting copy compaction {} after {:.1f} s", outcome, took.count());
  considered.outcome = std::move(outcome);
  return considered;
}

void after_end(std::shared_ptr<Compactions> registry, CopyTab tab) {
  try {
    // The thread owns its share of the registry and its own tab, so both outlive this call and the
    // closed tab.
    std::thread([registry = std::move(registry), tab = std::move(tab)] {
      (void)consider(*registry, tab, sessions::Stores::for_user());
    }).detach();
  } catch (const std::system_error& e) {
    logging::write("lumivar: meeting copy not compacted: the compaction thread did not start: {}",
                   e.what());
  }
}

}  // namespace lumivar::compact
