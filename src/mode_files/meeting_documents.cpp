/*
 * Reads a mode's attached documents from the shared SQLite connection, sorts them by the character
 * limits and hands them out as records or Markdown. One internal reader does the query and the
 * counting, and the public readers differ only in what happens to a document over a limit. The
 * asynchronous command looks up the signed-in user before and after the read and discards the
 * records if the two ids differ. Its host callbacks live in a mutex-guarded slot, from which each
 * command takes one snapshot at its start.
 */
#include "mode_files/meeting_documents.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/host.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"
#include "rag/lifecycle.h"
#include "rag/storage.h"

namespace mode_files::meeting_documents {
namespace sqlite = platform::sqlite;
namespace {

struct Row {
  std::string id;
  std::string filename;
  std::string status;
  std::optional<std::string> converted_text;
};

// Checks the column types first, because SQLite would otherwise convert a number or blob to text
// on request. Id, filename and status must be text, while the converted text may also be NULL. The
// indexes follow the column order of the SELECT in read_within_limits(), and one bad row fails the
// whole read under either policy.
Result<Row> read_row(const sqlite::Statement& row) {
  for (int column = 0; column < 3; ++column) {
    if (row.column_type(column) != sqlite::ColumnType::text) {
      return error(std::string(invalid_record_text));
    }
  }
  const sqlite::ColumnType text_type = row.column_type(3);
  if (text_type != sqlite::ColumnType::text && text_type != sqlite::ColumnType::null) {
    return error(std::string(invalid_record_text));
  }
  Row out{.id = row.column_text(0),
          .filename = row.column_text(1),
          .status = row.column_text(2),
          .converted_text = std::nullopt};
  if (text_type == sqlite::ColumnType::text) out.converted_text = row.column_text(3);
  return out;
}

Host application_host() {
  return {.ensure_store = [] { return rag::commands::ensure_rag_for_current_user(); },
          .signed_in_uid =
              [] { return db::user_db::host::signed_in_uid(*db::user_db::host::process_host()); }};
}

// The host is replaced as a whole and never changed in place, so a command holding the old pointer
// keeps a consistent pair of callbacks.
struct HostSlot {
  std::mutex mutex;
  std::shared_ptr<const Host> host;  // guarded by mutex
};

HostSlot& host_slot() {
  // Never deleted, so pool work still running at process exit can lock the mutex.
  static auto* const instance = new HostSlot();
  return *instance;
}

std::shared_ptr<const Host> current_host() {
  HostSlot& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.host) slot.host = std::make_shared<const Host>(application_host());
  return slot.host;
}

// A blocking result kept apart from the pool's failure to run it.
struct Outcome {
  Result<std::vector<MeetingDocument>> documents;
};

}  // namespace

namespace {

enum class Overflow {
  refuse,          // a document over a limit fails the whole read
  keep_what_fits,  // it is left out and the later ones are still tried
};

Result<FittingDocuments> read_within_limits(std::string_view mode_id, Overflow overflow) {
  // Declared before the statement, so it is destroyed after it: the connection stays locked until
  // the query is finalized.
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(not_initialized_text));
  // The LEFT JOIN with "d.id IS NULL" keeps only files that have no directory_files row. The fixed
  // id order also decides which documents fit when the total runs out.
  Result<sqlite::Statement> query = connection->prepare(
      "SELECT f.id, f.filename, f.status, f.converted_text FROM mode_files f LEFT JOIN "
      "directory_files d ON d.id = f.id WHERE f.mode_id = ?1 AND d.id IS NULL ORDER BY f.id ASC");
  if (!query.has_value() || !query->bind_text(1, mode_id).has_value()) {
    return error(std::string(list_failed_text));
  }
  FittingDocuments out;
  std::size_t total = 0;
  for (;;) {
    Result<sqlite::Step> step = query->step();
    if (!step.has_value()) return error(std::string(list_failed_text));
    if (*step == sqlite::Step::done) break;
    BV_ASSIGN_OR_RETURN(Row row, read_row(*query));
    // Skipped before any counting, so such a document uses none of the total and appears in
    // neither list.
    if (row.status != "ready" || !row.converted_text.has_value() ||
        core::utf8::is_blank(*row.converted_text)) {
      logging::write("[MeetingDocuments] skipped document={} status={}", row.id, row.status);
      continue;
    }
    const std::size_t chars = core::utf8::char_count(*row.converted_text);
    const bool too_long = chars > document_char_limit;
    // Both limits are inclusive. With 1,900,000 characters kept, a document of 150,000 would make
    // 2,050,000 and is over, while a following one of 100,000 makes exactly 2,000,000 and is kept.
    // A document over its own limit is reported for that reason alone.
    const bool over_total = !too_long && total + chars > total_char_limit;
    if (too_long || over_total) {
      if (overflow == Overflow::refuse) {
        return error(std::string(too_long ? document_limit_text : total_limit_text));
      }
      logging::write("[MeetingDocuments] left_out document={} chars={} reason={}", row.id, chars,
                     too_long ? "document_limit" : "total_limit");
      // Has to follow the log call, since the id is moved out of the row here. The total stays
      // unchanged, which leaves room for later, smaller documents.
      out.left_out.push_back({.id = std::move(row.id), .filename = std::move(row.filename)});
      continue;
    }
    total += chars;
    out.kept.push_back({.id = std::move(row.id),
                        .filename = std::move(row.filename),
                        .text = std::move(*row.converted_text)});
  }
  return out;
}

}  // namespace

Result<std::vector<MeetingDocument>> read_documents(std::string_view mode_id) {
  // Under the refuse policy left_out is always empty, so returning only the kept documents loses
  // nothing.
  BV_ASSIGN_OR_RETURN(FittingDocuments documents, read_within_limits(mode_id, Overflow::refuse));
  return std::move(documents.kept);
}

Result<FittingDocuments> read_fitting_documents(std::string_view mode_id) {
  return read_within_limits(mode_id, Overflow::keep_what_fits);
}

Result<std::string> render_documents_markdown(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const FittingDocuments documents, read_fitting_documents(mode_id));
  std::string out;
  for (const MeetingDocument& document : documents.kept) {
    if (!out.empty()) out += "\n\n";
    out += "# Attached document: ";
    // JSON quoting escapes quotes and line breaks, so an unusual filename stays on its heading
    // line: a"b.md is written as "a\"b.md".
    core::json::append_string(out, document.filename);
    out += "\n\nDocument ID: ";
    out += document.id;
    out += "\n\n";
    out += document.text;
  }
  if (!documents.left_out.empty()) {
    // The separator is added only after earlier text, so when no document was kept the result
    // starts with the heading.
    if (!out.empty()) out += "\n\n";
    out += left_out_heading;
    for (const LeftOutDocument& document : documents.left_out) {
      out += "\n- ";
      core::json::append_string(out, document.filename);
      out += " (Document ID: ";
      out += document.id;
      out += ")";
    }
  }
  return out;
}

void set_host(Host host) {
  // Built before the lock is taken, so the mutex is held only for the pointer swap.
  const Host fallback = application_host();
  if (!host.ensure_store) host.ensure_store = fallback.ensure_store;
  if (!host.signed_in_uid) host.signed_in_uid = fallback.signed_in_uid;
  HostSlot& slot = host_slot();
  std::lock_guard lock(slot.mutex);
  slot.host = std::make_shared<const Host>(std::move(host));
}

boost::asio::awaitable<Result<std::vector<MeetingDocument>>> load_meeting_documents(
    std::string mode_id) {
  // One snapshot serves both user lookups, so a set_host() call in between cannot make them ask
  // different hosts.
  const std::shared_ptr<const Host> host = current_host();
  // Opens the store before asking for the user, and a store error is returned without the lookup.
  auto before = [host]() -> Result<std::string> {
    BV_TRY(host->ensure_store());
    return host->signed_in_uid();
  };
  Result<std::string> owner = co_await core::async::run_blocking(
      std::move(before), core::async::join_error_prefix("load_meeting_documents"));
  if (!owner.has_value()) co_return error(std::move(owner).error());

  auto read = [mode_id = std::move(mode_id)] { return Outcome{read_documents(mode_id)}; };
  Result<Outcome> read_outcome = co_await core::async::run_blocking(std::move(read), "");
  // Two layers of failure: if the pool could not run the read, the fixed text is returned; if the
  // read itself failed, its own error is passed on.
  if (!read_outcome.has_value()) co_return error(std::string(load_failed_text));
  if (!read_outcome->documents.has_value()) co_return std::move(read_outcome->documents);

  // The three steps are separate pool jobs, so the user can change between them. This lookup has
  // to come after the read, or a change during it would go unnoticed and one user could receive
  // another's documents.
  auto after = [host] { return host->signed_in_uid(); };
  Result<std::string> still = co_await core::async::run_blocking(
      std::move(after), core::async::join_error_prefix("load_meeting_documents"));
  if (!still.has_value()) co_return error(std::move(still).error());
  if (*still != *owner) co_return error(std::string(owner_changed_text));
  co_return std::move(read_outcome->documents);
}

}  // namespace mode_files::meeting_documents
