/*
 * Buffers audit entries in memory and moves them to the signed-in user's database in batches.
 * Callers append through audit; flush_audit empties the queue, filters the batch by user, opens
 * the database, checks that the opened file belongs to that same user, and hands the rest to
 * write_entries. The queue's mutex is held just for the append and the swap, so database work does
 * not hold up callers. Entries taken are not put back, whatever the outcome.
 */
#include "mcp_server/store/audit.h"

#include <utility>

#include "db/user_db/connection.h"
#include "logging/logging.h"
#include "mcp_server/auth.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::store {
namespace {

// Any early return leaves before the commit, so rows, last-use times and pruning take effect
// together or not at all.
Status write_entries(platform::sqlite::Connection& db, const std::vector<AuditEntry>& entries,
                     std::int64_t now) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Transaction tx,
                      db.begin(platform::sqlite::TransactionKind::deferred));
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement insert,
                      db.prepare("INSERT INTO mcp_audit (client_id, tool, result, duration_ms, at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5)"));
  // Entries may carry times older than the stored one: 500 stored and 400 arriving stays 500,
  // while a null becomes 400. An unknown client id matches no row and is no error.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement touch,
                      db.prepare("UPDATE mcp_clients "
                                 "SET last_used_at = max(coalesce(last_used_at, 0), ?1) "
                                 "WHERE id = ?2"));
  for (const AuditEntry& entry : entries) {
    // The statement is prepared once and reused, so it must be reset before new values can be
    // bound.
    insert.reset();
    BV_TRY(insert.bind_text(1, entry.client_id));
    BV_TRY(insert.bind_text(2, entry.tool));
    BV_TRY(insert.bind_text(3, entry.result));
    BV_TRY(insert.bind_int64(4, entry.duration_ms));
    BV_TRY(insert.bind_int64(5, entry.at));
    BV_TRY(insert.step());
    touch.reset();
    BV_TRY(touch.bind_int64(1, entry.at));
    BV_TRY(touch.bind_text(2, entry.client_id));
    BV_TRY(touch.step());
  }
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement prune,
                      db.prepare("DELETE FROM mcp_audit WHERE at < ?1"));
  // The comparison is strict: at now = 3,000,000,000 the cutoff is 408,000,000, and a row at
  // exactly that time stays.
  BV_TRY(prune.bind_int64(1, now - audit_retention_ms));
  BV_TRY(prune.step());
  return tx.commit();
}

}  // namespace

void AuditQueue::push(AuditEntry entry) {
  std::lock_guard lock(mutex_);
  // When full, the newest entry is the one lost; those already queued keep their place.
  if (entries_.size() < audit_queue_limit) entries_.push_back(std::move(entry));
}

std::vector<AuditEntry> AuditQueue::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(entries_, {});
}

AuditQueue& pending_audit() {
  static AuditQueue queue;
  return queue;
}

void audit(AuditEntry entry) { pending_audit().push(std::move(entry)); }

Result<std::size_t> flush_audit(const db::user_db::host::Host& host, AuditQueue& queue) {
  std::vector<AuditEntry> taken = queue.take_all();
  if (taken.empty()) return 0;
  const Result<std::string> user = db::user_db::host::signed_in_uid(host);
  if (!user.has_value()) {
    logging::write("[MCP] audit flush discarded {} entries: nobody is signed in", taken.size());
    return 0;
  }
  const std::size_t before = taken.size();
  // Filtering comes before the open, so a batch with nothing for this user costs no connection.
  std::erase_if(taken, [&user](const AuditEntry& entry) { return entry.user != *user; });
  if (taken.size() != before) {
    logging::write("[MCP] audit flush dropped {} entries of a user no longer signed in",
                   before - taken.size());
  }
  if (taken.empty()) return 0;
  BV_ASSIGN_OR_RETURN(db::user_db::connection::OpenDb db,
                      db::user_db::connection::prepare_and_open(host));
  // The open asks who is signed in once more: a switch of user in between opens the
  // next user's file (profiles/<uid>/brisvale.db), which must not get these rows.
  if (db.path.parent_path().filename() != *user) {
    logging::write("[MCP] audit flush dropped {} entries: the user changed during the flush",
                   taken.size());
    return 0;
  }
  BV_TRY(write_entries(db.connection, taken, auth::now_ms(*host.clock)));
  return taken.size();
}

Result<std::size_t> flush_audit(const db::user_db::host::Host& host) {
  return flush_audit(host, pending_audit());
}

}  // namespace mcp_server::store
