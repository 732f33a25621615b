// The MCP audit log: one metadata-only row per tool call of an outside AI client
// (table mcp_audit: client, tool, result code, duration, time; never transcript
// text, titles, paths or file contents), fed through a bounded in-memory queue so
// that a tool call never waits for the database.
//
// audit() queues an entry (the handler's audit step does it once per tool call);
// flush_audit() takes the whole queue and writes it in one transaction: the rows,
// each client's last-use time (which never moves backward), and the pruning of
// rows older than 30 days. The server's audit task calls it every 30 s and once
// more when the server stops.
//
// The log is lossy by design: entries beyond 1,000 between flushes are dropped,
// a failed flush loses what it took, a flush while nobody is signed in discards
// it. Every entry carries the user it was admitted for, and a flush writes only
// the signed-in user's entries: one user's calls never land in another user's
// database after a switch of user (the others are dropped and logged).
//
// Threads: audit() may be called from any thread and only holds the queue's mutex
// for an append; flush_audit() holds it only to take the queue, then blocks on the
// database, so run it on a blocking-pool worker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"

namespace mcp_server::store {

// Entries the queue holds between flushes; later ones are dropped.
inline constexpr std::size_t audit_queue_limit = 1'000;
// Rows older than this (30 days, in milliseconds) are deleted by a flush.
inline constexpr std::int64_t audit_retention_ms = 2'592'000'000;

struct AuditEntry {
  std::string user;       // the signed-in user the call was admitted for (AuthedClient::user)
  std::string client_id;  // AuthedClient::id
  std::string tool;       // the tool's name
  std::string result;     // the tool's result code ("ok", "insufficient_scope", ...)
  std::int64_t duration_ms = 0;
  std::int64_t at = 0;  // when it was recorded, milliseconds since the epoch
};

// Entries in arrival order, at most audit_queue_limit.
class AuditQueue {
 public:
  // Appends `entry`, or drops it silently when the queue is full.
  void push(AuditEntry entry);
  // Every queued entry, leaving the queue empty.
  std::vector<AuditEntry> take_all();

 private:
  std::mutex mutex_;
  std::vector<AuditEntry> entries_;  // guarded by mutex_
};

// The process's queue, empty at start; it lives as long as the process, not the
// server, so entries queued before a stop are written by the stop's flush.
AuditQueue& pending_audit();

// pending_audit().push(entry).
void audit(AuditEntry entry);

// Takes every entry of `queue` and writes those of the signed-in user; answers how
// many were written. An empty queue answers 0 without asking who is signed in or
// opening the database; so does a flush while nobody is signed in or with no
// entry of the signed-in user (the entries taken are dropped). Otherwise, on a
// fresh connection in one transaction: one mcp_audit row per entry in queue order,
// the client's last_used_at raised to the entry's time (whatever its revocation
// or expiry), then the rows older than audit_retention_ms deleted. An error rolls
// back, answers the database's text, and loses the entries taken.
Result<std::size_t> flush_audit(const db::user_db::host::Host& host, AuditQueue& queue);
Result<std::size_t> flush_audit(const db::user_db::host::Host& host);

}  // namespace mcp_server::store
