// The client rows: what counts as active, the stored scope lists, the limit of
// active clients, scope updates and revocations, and the JSON form toward the
// interface.
#include "mcp_server/store/clients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_server/mcp_fixture.h"

namespace {

namespace store = mcp_server::store;

// Keeps the order of the rows, so comparing the result checks sorting as well as membership.
std::vector<std::string> ids_of(const std::vector<store::ClientRow>& rows) {
  std::vector<std::string> ids;
  for (const store::ClientRow& row : rows) ids.push_back(row.id);
  return ids;
}

// The hash is derived from the id ("sixth" gives "hash-of-sixth") because token_hash is unique in
// the table. It is not recomputed when a test changes the id afterwards. expires_at stays unset,
// so the row does not expire.
store::ClientRow row_of(std::string id, std::int64_t created_at) {
  return store::ClientRow{.id = id,
                          .name = "n",
                          .client_profile = "pi",
                          .token_hash = "hash-of-" + id,
                          .scopes = {"live:read"},
                          .created_at = created_at};
}

// A failed load is reported here and then read as an empty list. A test that expects no active
// clients therefore still fails when the load itself broke.
std::vector<std::string> active_ids(mcp_test::McpStore& s) {
  const auto rows = store::load_active_clients(s.host());
  EXPECT_TRUE(rows.has_value()) << rows.error();
  return rows.has_value() ? ids_of(*rows) : std::vector<std::string>{};
}

TEST(mcp_store_clients, active_means_not_revoked_and_not_yet_expired_oldest_first) {
  mcp_test::McpStore s;
  const std::int64_t t = s.now();
  // Written directly, creation times out of insertion order.
  s.exec(
      "INSERT INTO mcp_clients (id, name, client_profile, token_hash, scopes, created_at, "
      "expires_at, last_used_at, revoked_at) VALUES "
      "('later', 'n', 'pi', 'h1', '[]', " +
      std::to_string(t - 10) +
      ", NULL, 5, NULL),"
      "('earlier', 'n', 'pi', 'h2', '[]', " +
      std::to_string(t - 20) +
      ", NULL, NULL, NULL),"
      "('revoked', 'n', 'pi', 'h3', '[]', " +
      std::to_string(t - 30) +
      ", NULL, NULL, 7),"
      "('expires-now', 'n', 'pi', 'h4', '[]', " +
      std::to_string(t - 40) + ", " + std::to_string(t) +
      ", NULL, NULL),"
      "('expires-next-ms', 'n', 'pi', 'h5', '[]', " +
      std::to_string(t - 50) + ", " + std::to_string(t + 1) +
      ", NULL, NULL),"
      "('expired-long-ago', 'n', 'pi', 'h6', '[]', 0, 1, NULL, NULL)");
  // At time t, expires_at = t is already expired and t + 1 is still active. The three survivors
  // were created at t - 50, t - 20 and t - 10, which gives this order. The rows left out are older
  // than "later", so one let through by mistake would show up ahead of it.
  EXPECT_EQ(active_ids(s), (std::vector<std::string>{"expires-next-ms", "earlier", "later"}));

  const auto rows = store::load_active_clients(s.host());
  ASSERT_TRUE(rows.has_value());
  // back() is "later" and front() is "expires-next-ms", following the order just checked. Between
  // them they cover a set and a NULL last_used_at.
  EXPECT_EQ(rows->back().last_used_at, 5);
  EXPECT_EQ(rows->back().token_hash, "h1");
  EXPECT_EQ(rows->front().expires_at, t + 1);
  EXPECT_EQ(rows->front().last_used_at, std::nullopt);
}

TEST(mcp_store_clients, a_stored_scope_list_that_is_not_an_array_of_strings_reads_as_none) {
  struct Case {
    const char* stored;
    std::vector<std::string> scopes;
  };
  // One bad element empties the whole list: ["live:read",1] gives no scopes, not live:read alone.
  // Damaged text can therefore take permissions away but never leave a part of them.
  const Case cases[] = {
      {R"(["meetings:read","live:read"])", {"meetings:read", "live:read"}},
      {R"([ "unknown:scope" ])", {"unknown:scope"}},  // as stored: nothing is filtered
      {"[]", {}},
      {"not json", {}},
      {"", {}},
      {R"({"scopes":["live:read"]})", {}},
      {R"(["live:read",1])", {}},
      {R"("live:read")", {}},
      {R"(["live:read"] trailing)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // A new store for each case leaves exactly one row, which is why the UPDATE below needs no
    // WHERE.
    mcp_test::McpStore s;
    s.add_client("c1", mcp_test::token_for('a'));
    mcp_test::connection::OpenDb db = s.open();
    auto update = db.connection.prepare("UPDATE mcp_clients SET scopes = ?1");
    ASSERT_TRUE(update.has_value());
    // Binding the text lets the quotes and brackets of the cases reach the column unchanged,
    // without SQL escaping.
    ASSERT_TRUE(update->bind_text(1, c.stored).has_value());
    ASSERT_TRUE(update->step().has_value());
    const auto rows = store::read_clients(db.connection, s.now());
    // An unreadable scope list must not fail the load or drop the row; the client is still
    // returned, with no scopes.
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ(rows->front().scopes, c.scopes);
  }
}

TEST(mcp_store_clients, insert_writes_the_row_with_compact_scopes_and_no_use_or_revocation) {
  mcp_test::McpStore s;
  store::ClientRow row{.id = "c1",
                       .name = "Claude",
                       .client_profile = "claude-desktop",
                       .token_hash = "hash",
                       .scopes = {"meetings:read", "live:read"},
                       .created_at = 1'000,
                       .expires_at = std::nullopt,
                       .last_used_at = 99};  // never written by an insert
  ASSERT_TRUE(store::insert_client(s.host(), row, 5).has_value());
  // Compact means no space after the comma. Order is kept as given, not sorted.
  EXPECT_EQ(s.query_text("SELECT scopes FROM mcp_clients"), R"(["meetings:read","live:read"])");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients WHERE id = 'c1' AND name = 'Claude' "
                        "AND client_profile = 'claude-desktop' AND token_hash = 'hash' "
                        "AND created_at = 1000 AND expires_at IS NULL "
                        "AND last_used_at IS NULL AND revoked_at IS NULL"),
            1);
}

TEST(mcp_store_clients, the_limit_counts_active_clients_only) {
  mcp_test::McpStore s;
  // The loop stops before 'e', so it adds c-a to c-d. With "expiring" that makes five active
  // clients, exactly the limit passed below.
  for (char c = 'a'; c < 'e'; ++c) s.add_client(std::string("c-") + c, mcp_test::token_for(c));
  const std::int64_t expiry = s.now() + 500;
  s.add_client("expiring", mcp_test::token_for('x'), {"live:read"}, expiry);
  ASSERT_EQ(active_ids(s).size(), 5U);

  store::ClientRow sixth = row_of("sixth", s.now());
  const Status refused = store::insert_client(s.host(), sixth, 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "You can connect at most 5 AI assistants. Revoke one first.");
  // The refusal must come without a write: still five rows, not six.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients"), 5);

  // Once one has expired there is room again.
  s.advance_ms(500);
  // The clock now equals the expiry of "expiring", which is enough to make it inactive. Four
  // active clients remain and "sixth" becomes the fifth, although the table then holds six rows.
  ASSERT_TRUE(store::insert_client(s.host(), sixth, 5).has_value());

  // Full again; a revocation makes room too.
  sixth.id = "seventh";
  // "sixth" is already stored with the old hash. Keeping it would make the insert after the
  // revocation fail on the unique column, whatever the limit says.
  sixth.token_hash = "other-hash";
  // The active ones are c-a to c-d and "sixth", five again. Revoking c-a brings them to four, and
  // the same row is then accepted.
  EXPECT_FALSE(store::insert_client(s.host(), sixth, 5).has_value());
  ASSERT_EQ(store::revoke(s.host(), "c-a"), 1U);
  EXPECT_TRUE(store::insert_client(s.host(), sixth, 5).has_value());
}

TEST(mcp_store_clients, a_client_expiring_at_its_creation_is_never_active) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'), {"live:read"}, s.now());
  EXPECT_TRUE(active_ids(s).empty());
  // ...and is not counted against the limit.
  s.add_client("c2", mcp_test::token_for('b'));
  // The limit of 2 is what makes this telling: c2 is the one active client, so c3 fits. Were c1
  // counted, there would be two already and the insert would be refused.
  EXPECT_TRUE(store::insert_client(s.host(), row_of("c3", s.now()), 2).has_value());
}

TEST(mcp_store_clients, a_failed_insert_writes_nothing_and_passes_the_database_text_on) {
  mcp_test::McpStore s;
  const store::ClientRow first = s.add_client("c1", mcp_test::token_for('a'));
  // Copying the stored row and changing just the id leaves the hash as the one collision. With one
  // client and a limit of 5, the refusal cannot come from the limit.
  store::ClientRow same_hash = first;
  same_hash.id = "c2";
  const Status refused = store::insert_client(s.host(), same_hash, 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "UNIQUE constraint failed: mcp_clients.token_hash");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients"), 1);
}

TEST(mcp_store_clients, update_scopes_changes_active_clients_only) {
  mcp_test::McpStore s;
  s.add_client("active", mcp_test::token_for('a'));
  s.add_client("revoked", mcp_test::token_for('b'));
  // Expires at the very moment the clock reaches below, so the boundary is tested and not a time
  // well past it.
  s.add_client("expired", mcp_test::token_for('c'), {"meetings:read"}, s.now() + 10);
  ASSERT_EQ(store::revoke(s.host(), "revoked"), 1U);
  s.advance_ms(10);

  const std::vector<std::string> scopes = {"live:read", "calendar:write"};
  struct Case {
    const char* id;
    std::uint64_t changed;
  };
  // An id that matches no active client is a success with 0 rows changed, so a caller has to look
  // at the count to notice it.
  const Case cases[] = {{"active", 1}, {"revoked", 0}, {"expired", 0}, {"unknown", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Result<std::uint64_t> changed = store::update_scopes(s.host(), c.id, scopes);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    EXPECT_EQ(*changed, c.changed);
  }
  // Counted over the whole table, so a write that also reached the revoked or expired row would
  // give more than 1.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients "
                        "WHERE scopes = '[\"live:read\",\"calendar:write\"]'"),
            1);
  EXPECT_EQ(s.query_text("SELECT scopes FROM mcp_clients WHERE id = 'revoked'"),
            R"(["meetings:read"])");
}

TEST(mcp_store_clients, revoke_keeps_the_first_revocation_time) {
  mcp_test::McpStore s;
  s.add_client("a", mcp_test::token_for('a'));
  s.add_client("b", mcp_test::token_for('b'));
  s.add_client("expired", mcp_test::token_for('c'), {"meetings:read"}, s.now() + 1);
  s.advance_ms(5);
  const std::int64_t first = s.now();

  EXPECT_EQ(store::revoke(s.host(), "a"), 1U);
  s.advance_ms(1'000);
  // One second later the row is already revoked, so nothing is changed and revoked_at stays at the
  // first time.
  EXPECT_EQ(store::revoke(s.host(), "a"), 0U);
  EXPECT_EQ(store::revoke(s.host(), "nobody"), 0U);
  EXPECT_EQ(s.query_int("SELECT revoked_at FROM mcp_clients WHERE id = 'a'"), first);

  // Without an id: every row not yet revoked, the expired one included.
  EXPECT_EQ(store::revoke(s.host(), std::nullopt), 2U);
  // The clock has moved 1,000 ms since "a" was revoked, and this row gets the time of its own
  // revocation.
  EXPECT_EQ(s.query_int("SELECT revoked_at FROM mcp_clients WHERE id = 'expired'"), first + 1'000);
  EXPECT_EQ(store::revoke(s.host(), std::nullopt), 0U);
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients"), 3);  // rows are never deleted
}

TEST(mcp_store_clients, nobody_signed_in_gets_the_sign_in_text) {
  mcp_test::McpStore s;
  s.fake.sign_out();
  const store::ClientRow row{.id = "c1", .token_hash = "h", .created_at = 1};
  // All four calls must give the same text, even those that would find no row to work on.
  EXPECT_EQ(mcp_test::error_of(store::load_active_clients(s.host())), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(store::insert_client(s.host(), row, 5)), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(store::update_scopes(s.host(), "c1", row.scopes)), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(store::revoke(s.host(), std::nullopt)), "Unauthorized");
}

TEST(mcp_store_clients, the_json_form_has_seven_members_and_never_the_hash) {
  const store::ClientRow row{.id = "c1",
                             .name = "Pi",
                             .client_profile = "pi",
                             .token_hash = "secret-hash",
                             .scopes = {"live:read"},
                             .created_at = 1'000,
                             .expires_at = std::nullopt,
                             .last_used_at = 2'000};
  // Comparing the written text fixes the member order and the camel-case names too. A missing time
  // is written as null and not left out, so a reader always finds the same members.
  EXPECT_EQ(core::json::write(row),
            R"({"id":"c1","name":"Pi","clientProfile":"pi","scopes":["live:read"],)"
            R"("createdAt":1000,"expiresAt":null,"lastUsedAt":2000})");
}

}  // namespace
