/*
 * Reads and changes the client rows, with activity decided in SQL against the host clock.
 * read_clients works on a borrowed connection, so the same query serves both the cached read path
 * of load_active_clients and the count inside insert_client's transaction. Scopes pass through
 * scopes_json on the way in and stored_scopes on the way out. Updates and revocations are single
 * statements whose conditions pick the rows, and their change count tells the caller whether
 * anything matched.
 */
#include "mcp_server/store/clients.h"

#include <fmt/format.h>

#include <utility>

#include "db/user_db/connection.h"
#include "mcp_server/auth.h"

namespace mcp_server::store {
namespace {

namespace connection = db::user_db::connection;

// The column order is a contract with read_clients, which reads by position. A client whose expiry
// equals ?1 is already inactive. update_scopes repeats this condition and must stay in step with
// it.
constexpr std::string_view select_active_sql =
    "SELECT id, name, client_profile, token_hash, scopes, created_at, expires_at, last_used_at "
    "FROM mcp_clients WHERE revoked_at IS NULL AND (expires_at IS NULL OR expires_at > ?1) "
    "ORDER BY created_at ASC";

// Null has to be told apart from 0, because reading a null column as an integer yields 0: a client
// without expiry would look long expired.
std::optional<std::int64_t> optional_int(const platform::sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// A stored list that is not a JSON array of strings holds no scopes.
std::vector<std::string> stored_scopes(std::string_view text) {
  // A damaged list costs the client its scopes but keeps it listed, so it can still be seen and
  // revoked.
  Result<std::vector<std::string>> scopes = core::json::read_text<std::vector<std::string>>(text);
  return scopes.has_value() ? std::move(*scopes) : std::vector<std::string>{};
}

std::string scopes_json(std::span<const std::string> scopes) {
  return core::json::write(std::vector<std::string>(scopes.begin(), scopes.end()));
}

// The revocation and last-use columns are left out of the insert, so a last_used_at set in the row
// is ignored here.
Status insert_row(platform::sqlite::Connection& db, const ClientRow& row) {
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement insert,
      db.prepare("INSERT INTO mcp_clients "
                 "(id, name, client_profile, token_hash, scopes, created_at, expires_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  BV_TRY(insert.bind_text(1, row.id));
  BV_TRY(insert.bind_text(2, row.name));
  BV_TRY(insert.bind_text(3, row.client_profile));
  BV_TRY(insert.bind_text(4, row.token_hash));
  BV_TRY(insert.bind_text(5, scopes_json(row.scopes)));
  BV_TRY(insert.bind_int64(6, row.created_at));
  // No expiry is stored as null, which the active condition accepts at any time.
  BV_TRY(row.expires_at ? insert.bind_int64(7, *row.expires_at) : insert.bind_null(7));
  BV_TRY(insert.step());
  return {};
}

}  // namespace

Result<std::vector<ClientRow>> read_clients(platform::sqlite::Connection& connection,
                                            std::int64_t now_ms) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query, connection.prepare(select_active_sql));
  BV_TRY(query.bind_int64(1, now_ms));
  std::vector<ClientRow> rows;
  // Rows are copied into owned values during the walk, since the statement moves on after each
  // one.
  BV_TRY(query.for_each_row([&rows](const platform::sqlite::Statement& row) -> Status {
    rows.push_back(ClientRow{.id = row.column_text(0),
                             .name = row.column_text(1),
                             .client_profile = row.column_text(2),
                             .token_hash = row.column_text(3),
                             .scopes = stored_scopes(row.column_text(4)),
                             .created_at = row.column_int64(5),
                             .expires_at = optional_int(row, 6),
                             .last_used_at = optional_int(row, 7)});
    return {};
  }));
  return rows;
}

Result<std::vector<ClientRow>> load_active_clients(const db::user_db::host::Host& host) {
  // The clock is read once, before the connection is obtained, so every row is judged against the
  // same instant.
  const std::int64_t now = auth::now_ms(*host.clock);
  return connection::with_user_read_conn(
      host, [now](platform::sqlite::Connection& db) { return read_clients(db, now); });
}

std::string limit_message(std::size_t limit) {
  return fmt::format("You can connect at most {} AI assistants. Revoke one first.", limit);
}

Status insert_client(const db::user_db::host::Host& host, const ClientRow& row, std::size_t limit) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // The count and the insert share the transaction: of two adds at once, the one
  // whose read went stale fails with the database's busy text instead of both
  // passing the count.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Transaction tx,
                      db.connection.begin(platform::sqlite::TransactionKind::deferred));
  BV_ASSIGN_OR_RETURN(const std::vector<ClientRow> active,
                      read_clients(db.connection, auth::now_ms(*host.clock)));
  // With a limit of 5, four active clients let the insert through and five refuse it. Revoked and
  // expired rows are not in the list, so they take up no place. Returning here skips the commit,
  // and nothing has been written yet.
  if (active.size() >= limit) return error(limit_message(limit));
  BV_TRY(insert_row(db.connection, row));
  return tx.commit();
}

Result<std::uint64_t> update_scopes(const db::user_db::host::Host& host, std::string_view id,
                                    std::span<const std::string> scopes) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // Testing for activity inside the update leaves no gap between check and write in which a
  // revocation could slip in.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement update,
                      db.connection.prepare("UPDATE mcp_clients SET scopes = ?1 WHERE id = ?2 "
                                            "AND revoked_at IS NULL "
                                            "AND (expires_at IS NULL OR expires_at > ?3)"));
  BV_TRY(update.bind_text(1, scopes_json(scopes)));
  BV_TRY(update.bind_text(2, id));
  BV_TRY(update.bind_int64(3, auth::now_ms(*host.clock)));
  BV_TRY(update.step());
  return static_cast<std::uint64_t>(db.connection.changes());
}

Result<std::uint64_t> revoke(const db::user_db::host::Host& host,
                             std::optional<std::string_view> id) {
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  // The condition on revoked_at keeps the first revocation time, so revoking the same client twice
  // answers 1 and then 0.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement update,
                      db.connection.prepare(
                          id ? "UPDATE mcp_clients SET revoked_at = ?1 "
                               "WHERE revoked_at IS NULL AND id = ?2"
                             : "UPDATE mcp_clients SET revoked_at = ?1 WHERE revoked_at IS NULL"));
  BV_TRY(update.bind_int64(1, auth::now_ms(*host.clock)));
  // The text without an id has no second parameter, so binding one there would fail.
  if (id) BV_TRY(update.bind_text(2, *id));
  BV_TRY(update.step());
  // Must follow the step directly, as another statement on this connection could change the count.
  return static_cast<std::uint64_t>(db.connection.changes());
}

}  // namespace mcp_server::store
