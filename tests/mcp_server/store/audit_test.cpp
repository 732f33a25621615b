// The audit queue and its flush: the bound, what a flush writes (rows in order,
// last-use times that never move backward), pruning by age, flushes that touch
// nothing, a failed flush, and entries of another user.
#include "mcp_server/store/audit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_server/mcp_fixture.h"

namespace {

namespace store = mcp_server::store;

// Fills in what most tests do not care about. The result "ok" and the duration 12 are looked for
// by the query in the flush test, so they have to change together. The default user is the one the
// fixture has signed in at first.
store::AuditEntry entry(std::string client, std::int64_t at, std::string tool = "get_meetings",
                        std::string user = "alice") {
  return store::AuditEntry{.user = std::move(user),
                           .client_id = std::move(client),
                           .tool = std::move(tool),
                           .result = "ok",
                           .duration_ms = 12,
                           .at = at};
}

TEST(mcp_audit_queue, holds_1000_entries_between_takes_and_drops_later_ones) {
  store::AuditQueue queue;
  // The times run from 0 to 1000, which makes 1001 entries, one more than fits. They double as
  // serial numbers that show which entry was lost.
  for (int i = 0; i < 1'001; ++i) queue.push(entry("c1", i));
  std::vector<store::AuditEntry> taken = queue.take_all();
  ASSERT_EQ(taken.size(), 1'000U);
  EXPECT_EQ(taken.front().at, 0);
  EXPECT_EQ(taken.back().at, 999);  // the newest was dropped, not the oldest
  EXPECT_TRUE(queue.take_all().empty());
  // Taking the entries frees the room again, so the bound is on what waits, not on what was ever
  // pushed.
  queue.push(entry("c1", 5'000));
  EXPECT_EQ(queue.take_all().size(), 1U);
}

TEST(mcp_audit_flush, writes_rows_in_order_and_raises_last_use_times) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'));
  s.add_client("c2", mcp_test::token_for('b'));
  s.add_client("revoked", mcp_test::token_for('c'));
  const std::int64_t t = s.now();
  // Puts c2's last use 9 seconds ahead of t, so its entry at t - 10 would move the time backward
  // if it were simply written.
  s.exec("UPDATE mcp_clients SET last_used_at = " + std::to_string(t + 9'000) + " WHERE id = 'c2'");
  s.exec("UPDATE mcp_clients SET revoked_at = 1 WHERE id = 'revoked'");

  store::AuditQueue queue;
  // The later time is pushed first. If the last entry won, c1 would end at t + 1000; the expected
  // t + 2000 shows that the highest one does.
  queue.push(entry("c1", t + 2'000, "first"));
  queue.push(entry("c1", t + 1'000, "second"));
  queue.push(entry("c2", t - 10, "third"));
  queue.push(entry("revoked", t, "fourth"));
  queue.push(entry("gone", t, "fifth"));  // no such client: the row is still written
  const Result<std::size_t> written = store::flush_audit(s.host(), queue);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, 5U);

  // The inner query fixes the order by id, that is by insertion; group_concat by itself promises
  // no order.
  EXPECT_EQ(s.query_text("SELECT group_concat(tool, ',') FROM (SELECT tool FROM mcp_audit "
                         "ORDER BY id)"),
            "first,second,third,fourth,fifth");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit WHERE result = 'ok' AND "
                        "duration_ms = 12"),
            5);
  EXPECT_EQ(s.query_int("SELECT last_used_at FROM mcp_clients WHERE id = 'c1'"), t + 2'000);
  EXPECT_EQ(s.query_int("SELECT last_used_at FROM mcp_clients WHERE id = 'c2'"), t + 9'000);
  // A revoked client still has its last use recorded.
  EXPECT_EQ(s.query_int("SELECT last_used_at FROM mcp_clients WHERE id = 'revoked'"), t);
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(mcp_audit_flush, prunes_rows_older_than_30_days_only_when_it_writes) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'));
  const std::int64_t t = s.now();
  // The oldest time that is kept: a row exactly at the edge stays and one a millisecond older
  // goes. This holds just as long as the flush sees the same present time as t.
  const std::int64_t edge = t - store::audit_retention_ms;
  s.exec(
      "INSERT INTO mcp_audit (client_id, tool, result, duration_ms, at) VALUES "
      "('c1', 'too-old', 'ok', 1, " +
      std::to_string(edge - 1) +
      "),"
      "('c1', 'just-in-time', 'ok', 1, " +
      std::to_string(edge) + ")");

  store::AuditQueue queue;
  // The comparison with 0U also requires success, since a result that holds an error does not
  // equal a number.
  EXPECT_EQ(store::flush_audit(s.host(), queue), 0U);
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit"), 2);  // an empty flush touches nothing

  queue.push(entry("c1", t));
  EXPECT_EQ(store::flush_audit(s.host(), queue), 1U);
  EXPECT_EQ(s.query_text("SELECT group_concat(tool, ',') FROM (SELECT tool FROM mcp_audit "
                         "ORDER BY id)"),
            "just-in-time,get_meetings");
}

TEST(mcp_audit_flush, an_empty_queue_asks_nothing) {
  mcp_test::McpStore s;
  store::AuditQueue queue;
  // Counted before the flush, as the fixture may have asked already. An empty queue has to end the
  // flush before it even looks for a signed-in user.
  const int asks = s.fake.sign_in_asks();
  EXPECT_EQ(store::flush_audit(s.host(), queue), 0U);
  EXPECT_EQ(s.fake.sign_in_asks(), asks);
}

// Having no user is not an error: the flush reports 0 rows and the entries are gone, not kept for
// a later sign-in.
TEST(mcp_audit_flush, nobody_signed_in_discards_what_it_took) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'));
  s.fake.sign_out();
  store::AuditQueue queue;
  queue.push(entry("c1", s.now()));
  EXPECT_EQ(store::flush_audit(s.host(), queue), 0U);
  EXPECT_TRUE(queue.take_all().empty());
  // The database can be read again once Alice is back, which shows that nothing was written late.
  s.fake.sign_in("alice", "alice-key");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit"), 0);
}

// The queue is shared across users, so each entry carries its own, and the flush compares it with
// whoever is signed in at that moment.
TEST(mcp_audit_flush, entries_of_another_user_never_reach_the_signed_in_user_s_database) {
  mcp_test::McpStore s;
  s.add_client("alice-client", mcp_test::token_for('a'));
  store::AuditQueue queue;
  queue.push(entry("alice-client", s.now(), "alices-call", "alice"));

  // Alice signs out and Bob signs in before the flush.
  s.fake.sign_in("bob", "bob-key");
  s.add_client("bob-client", mcp_test::token_for('b'));
  queue.push(entry("bob-client", s.now(), "bobs-call", "bob"));
  // Two entries were taken, but just Bob's is written and counted.
  EXPECT_EQ(store::flush_audit(s.host(), queue), 1U);
  EXPECT_EQ(s.query_text("SELECT group_concat(tool, ',') FROM mcp_audit"), "bobs-call");

  // Only Alice's entries: nothing is opened or written, and they are gone.
  queue.push(entry("alice-client", s.now(), "alices-second-call", "alice"));
  EXPECT_EQ(store::flush_audit(s.host(), queue), 0U);
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit"), 1);
  // Alice's own database has no rows either: her entries were dropped, not held until she
  // returned.
  s.fake.sign_in("alice", "alice-key");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit"), 0);
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(mcp_audit_flush, a_failed_flush_rolls_back_and_loses_what_it_took) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'));
  // The trigger refuses the second entry after "fine" has been inserted. ABORT undoes just the
  // failing statement, so the empty table below shows that the flush itself rolls back the whole
  // batch.
  s.exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON mcp_audit WHEN NEW.tool = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  store::AuditQueue queue;
  queue.push(entry("c1", s.now(), "fine"));
  queue.push(entry("c1", s.now(), "boom"));
  const Result<std::size_t> failed = store::flush_audit(s.host(), queue);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "audit refused");
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_audit"), 0);
  // The last-use time belongs to the same transaction and is still unset.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients WHERE last_used_at IS NULL"), 1);

  // Not put back: the next flush has nothing to write.
  EXPECT_EQ(store::flush_audit(s.host(), queue), 0U);
}

// The process-wide queue may hold entries left by other tests, so it is emptied first; otherwise
// the count of 1 would depend on the order of the tests.
TEST(mcp_audit, audit_queues_on_the_process_queue_that_the_plain_flush_writes) {
  mcp_test::McpStore s;
  s.add_client("c1", mcp_test::token_for('a'));
  (void)store::pending_audit().take_all();
  store::audit(entry("c1", s.now() + 42));
  EXPECT_EQ(store::flush_audit(s.host()), 1U);
  // The offset of 42 tells the entry's own time apart from the time of the flush.
  EXPECT_EQ(s.query_int("SELECT last_used_at FROM mcp_clients"), s.now() + 42);
}

}  // namespace
