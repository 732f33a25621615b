// The client commands: their checks and the order of them, what a new client
// gets (token, id, cut name, reduced scopes, expiry), the limit, updates and
// revocations and their effect on the very next token check, the reply forms,
// and how the router reads their arguments.
#include "mcp_server/client_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp_server/mcp_fixture.h"
#include "runtime/command_groups/mcp_clients.h"

namespace {

namespace cc = mcp_server::client_commands;
namespace auth = mcp_server::auth;
using Strings = std::vector<std::string>;

// Runs the create command to its end and hands back its Result, so a test can read either the
// client or the refusal text. The default scopes and profile pass the command's checks, so a test
// spells out just what it varies; days left at nullopt makes a client without an expiry.
Result<cc::CreatedClient> create(mcp_test::McpStore& s, std::string name,
                                 Strings scopes = {"meetings:read"},
                                 std::optional<std::uint32_t> days = std::nullopt,
                                 std::string profile = "claude-code") {
  return s.run(cc::mcp_create_client_with(s.host_ptr(), std::move(name), std::move(profile),
                                          std::move(scopes), days));
}

Result<std::vector<mcp_server::store::ClientRow>> list(mcp_test::McpStore& s) {
  return s.run(cc::mcp_list_clients_with(s.host_ptr()));
}

// The mixed rows break two or three checks at once, so the text that comes back tells which check
// ran first. An empty name with profile "robot" and no scopes, for example, must be answered about
// the name.
TEST(mcp_client_commands, create_checks_name_then_profile_then_scopes_before_any_database_work) {
  struct Case {
    const char* name;
    std::string client_name;
    std::string profile;
    Strings scopes;
    std::string error;
  };
  // The name is judged after trimming, Unicode spaces included, while the profile must match
  // exactly: neither "Claude-Code" nor " pi" is accepted. Scopes are matched by case too, so
  // "Live:Read" falls away like "admin", and the list left empty gets the same answer as one given
  // empty.
  const Case cases[] = {
      {"spaces only", "  \t ", "pi", {"live:read"}, "Give the connection a name."},
      {"Unicode white space only",
       "\u3000\u00a0\u2003",
       "pi",
       {"live:read"},
       "Give the connection a name."},
      {"empty name before unknown profile", "", "robot", {}, "Give the connection a name."},
      {"profile in other letter case",
       "Code",
       "Claude-Code",
       {"live:read"},
       "Unknown client type."},
      {"profile with spaces", "Code", " pi", {"live:read"}, "Unknown client type."},
      {"unknown profile before empty scopes", "Code", "cursor", {}, "Unknown client type."},
      {"no scopes", "Code", "codex", {}, "Pick at least one permission."},
      {"only unknown scopes",
       "Code",
       "codex",
       {"admin", "Live:Read"},
       "Pick at least one permission."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcp_test::McpStore s;
    s.fake.sign_out();  // any database work would end in "Unauthorized"
    // The count is taken after signing out, so it covers just the command under test. Comparing it
    // afterwards also catches a sign-in lookup whose result was dropped in favour of the right
    // refusal text.
    const int asks = s.fake.sign_in_asks();
    const auto made =
        s.run(cc::mcp_create_client_with(s.host_ptr(), c.client_name, c.profile, c.scopes, 30));
    EXPECT_EQ(mcp_test::error_of(made), c.error);
    EXPECT_EQ(s.fake.sign_in_asks(), asks);
  }
}

TEST(mcp_client_commands, create_stores_a_new_client_and_returns_its_token_once) {
  mcp_test::McpStore s;
  const std::int64_t t = s.now();
  // The input is untidy on purpose: blanks around the name, one of them the Unicode line separator
  // U+2028, and scopes that are out of order, doubled and partly unknown. The stored row must hold
  // "My Pi" and two scopes, meetings:read before modes:write, although modes:write was given
  // first.
  const auto made =
      create(s, "  My Pi \u2028", {"modes:write", "meetings:read", "meetings:read", "no:such"});
  ASSERT_TRUE(made.has_value()) << made.error();
  const mcp_server::store::ClientRow& row = made->client;
  EXPECT_EQ(row.name, "My Pi");
  EXPECT_EQ(row.client_profile, "claude-code");
  EXPECT_EQ(row.scopes, (Strings{"meetings:read", "modes:write"}));
  // The time was read before the call, so this exact match needs a store clock that stands still
  // between the two.
  EXPECT_EQ(row.created_at, t);
  EXPECT_EQ(row.expires_at, std::nullopt);
  EXPECT_EQ(row.last_used_at, std::nullopt);
  EXPECT_EQ(row.token_hash, auth::token_hash(made->token));
  EXPECT_EQ(made->token.size(), 48U);
  // A lower-case hyphenated version-4 UUID.
  ASSERT_EQ(row.id.size(), 36U);
  EXPECT_EQ(row.id.find_first_not_of("0123456789abcdef-"), std::string::npos) << row.id;
  // Counting from 0, character 14 of a UUID is its version digit and character 19 carries the
  // variant, which leaves 8, 9, a or b there.
  EXPECT_EQ(row.id[14], '4');
  EXPECT_NE(std::string("89ab").find(row.id[19]), std::string::npos) << row.id;

  // Only the hash is stored.
  EXPECT_EQ(s.query_text("SELECT token_hash FROM mcp_clients"), row.token_hash);
  // Searches the joined text columns for the token without its first five characters, the length
  // of "bmcp_", so a secret stored without that prefix would be found as well. instr gives 0 when
  // nothing matches. In SQL, joining a NULL makes the whole text NULL and the row would go
  // uncounted, so a column that can be NULL must not be added here as it is.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients WHERE instr(id || name || "
                        "client_profile || token_hash || scopes, '" +
                        made->token.substr(5) + "') > 0"),
            0);
  // The token is accepted at once, with the reduced scopes.
  const auth::AuthOutcome admitted = auth::authenticate_blocking(s.host(), made->token);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->id, row.id);
  EXPECT_EQ(admitted->name, "My Pi");
  EXPECT_EQ(admitted->scopes, row.scopes);
}

// The limit counts characters, not bytes: 61 letters of two bytes make 122 bytes, and the first 60
// letters are 120.
TEST(mcp_client_commands, a_long_name_is_cut_to_60_characters) {
  mcp_test::McpStore s;
  std::string name;
  for (int i = 0; i < 61; ++i) name += "\u00e9";  // two bytes each
  // The outer spaces show that trimming comes before cutting. Cut first, the leading space would
  // take one of the 60 places and leave 59 letters, 118 bytes.
  const auto made = create(s, " " + name + " ");
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->client.name, name.substr(0, 120));
  // Reads the name back through the list, so the cut form is known to be the stored one and not
  // just the form in the reply.
  const auto listed = list(s);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->front().name, name.substr(0, 120));
}

TEST(mcp_client_commands, expiry_is_whole_days_after_creation) {
  mcp_test::McpStore s;
  const auto month = create(s, "Month", {"live:read"}, 30);
  ASSERT_TRUE(month.has_value()) << month.error();
  // 30 days of 86,400,000 ms each. The product is already too large for a signed 32-bit integer,
  // so it has to be worked out in 64 bits.
  EXPECT_EQ(month->client.expires_at, month->client.created_at + 2'592'000'000);

  // The largest day count an unsigned 32-bit value can hold. It comes to about 3.7e17 ms, which
  // still fits a signed 64-bit time with the creation time added, so nothing wraps or is capped.
  const auto most = create(s, "Longest", {"live:read"}, 4'294'967'295U);
  ASSERT_TRUE(most.has_value()) << most.error();
  EXPECT_EQ(most->client.expires_at, most->client.created_at + 4'294'967'295LL * 86'400'000LL);

  // Zero days: made and answered with a token, but never active.
  const auto none = create(s, "Zero", {"live:read"}, 0);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(none->client.expires_at, none->client.created_at);
  const auto listed = list(s);
  ASSERT_TRUE(listed.has_value());
  // Three clients were created, but the list leaves out the one whose expiry has been reached.
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ(auth::authenticate_blocking(s.host(), none->token).error().kind,
            auth::AuthError::Kind::invalid);
}

TEST(mcp_client_commands, a_sixth_active_client_is_refused_and_nothing_is_written) {
  mcp_test::McpStore s;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(create(s, "Client " + std::to_string(i)).has_value());
    // Gives each client its own creation time, so that the oldest-first order checked below does
    // not hang on how equal times are sorted.
    s.advance_ms(1);
  }
  EXPECT_EQ(mcp_test::error_of(create(s, "Sixth")),
            "You can connect at most 5 AI assistants. Revoke one first.");
  // Counts the table's rows directly, since the list shows just active clients and could hide a
  // row written for the refused one.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_clients"), 5);

  const auto listed = list(s);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 5U);
  for (std::size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].name, "Client " + std::to_string(i));  // oldest first
  }
}

TEST(mcp_client_commands, update_replies_with_the_reduced_scopes_the_next_check_carries) {
  mcp_test::McpStore s;
  const auto made = create(s, "Codex", {"meetings:read"});
  ASSERT_TRUE(made.has_value());
  // Without this check before the update, the later one could pass with nothing cached and would
  // not show that old scopes are dropped from the cache.
  ASSERT_TRUE(auth::authenticate_blocking(s.host(), made->token).has_value());  // cache filled

  // The new list replaces the old one and is not merged with it: meetings:read is gone afterwards.
  // The unknown and the repeated scope are left out of the reply, and the order is again not that
  // of the input.
  const auto updated = s.run(cc::mcp_update_client_with(
      s.host_ptr(), made->client.id, {"recording:control", "live:read", "bogus", "live:read"}));
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(*updated, (Strings{"live:read", "recording:control"}));
  const auth::AuthOutcome admitted = auth::authenticate_blocking(s.host(), made->token);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->scopes, *updated);
}

TEST(mcp_client_commands, update_refusals) {
  mcp_test::McpStore s;
  const auto made = create(s, "Codex");
  ASSERT_TRUE(made.has_value());
  // Revoked before the table is built, so the first row has a real id that is no longer connected.
  // It must get the same answer as an id that never existed.
  ASSERT_EQ(s.run(cc::mcp_revoke_client_with(s.host_ptr(), made->client.id)), 1U);

  struct Case {
    const char* name;
    std::string id;
    Strings scopes;
    bool signed_in;
    std::string error;
  };
  // The third row is wrong in three ways, with an unknown id, no known scope and nobody signed in.
  // Its answer about permissions shows that the scopes are checked before sign-in and before the
  // client is looked up.
  const Case cases[] = {
      {"revoked client",
       made->client.id,
       {"live:read"},
       true,
       "That assistant is no longer connected."},
      {"unknown id", "nope", {"live:read"}, true, "That assistant is no longer connected."},
      {"no known scope, checked first", "nope", {"nope"}, false, "Pick at least one permission."},
      {"nobody signed in", made->client.id, {"live:read"}, false, "Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, because an earlier row may have left the store signed out.
    if (c.signed_in) {
      s.fake.sign_in("alice", "alice-key");
    } else {
      s.fake.sign_out();
    }
    EXPECT_EQ(mcp_test::error_of(s.run(cc::mcp_update_client_with(s.host_ptr(), c.id, c.scopes))),
              c.error);
  }
  s.fake.sign_in("alice", "alice-key");
  // The revoked client's row is still in the table with its first scopes, so revoking keeps the
  // row and none of the refused updates wrote to it.
  EXPECT_EQ(s.query_text("SELECT scopes FROM mcp_clients"), R"(["meetings:read"])");
}

// The result of a revocation is the number of clients it ended, so revoking the same id twice
// gives 1 and then 0, and the second time is no error.
TEST(mcp_client_commands, revoke_refuses_the_client_s_next_request_at_once) {
  mcp_test::McpStore s;
  const auto first = create(s, "First");
  const auto second = create(s, "Second");
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(auth::authenticate_blocking(s.host(), first->token).has_value());  // cache filled

  EXPECT_EQ(s.run(cc::mcp_revoke_client_with(s.host_ptr(), first->client.id)), 1U);
  EXPECT_EQ(auth::authenticate_blocking(s.host(), first->token).error().kind,
            auth::AuthError::Kind::invalid);
  // Ending one client must not take the other's token with it.
  EXPECT_TRUE(auth::authenticate_blocking(s.host(), second->token).has_value());
  EXPECT_EQ(s.run(cc::mcp_revoke_client_with(s.host_ptr(), first->client.id)), 0U);

  // Without an id: every client still connected, then none.
  EXPECT_EQ(s.run(cc::mcp_revoke_client_with(s.host_ptr(), std::nullopt)), 1U);
  EXPECT_FALSE(auth::authenticate_blocking(s.host(), second->token).has_value());
  EXPECT_EQ(s.run(cc::mcp_revoke_client_with(s.host_ptr(), std::nullopt)), 0U);
  const auto listed = list(s);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

TEST(mcp_client_commands, nobody_signed_in_gets_the_sign_in_text) {
  mcp_test::McpStore s;
  s.fake.sign_out();
  EXPECT_EQ(mcp_test::error_of(list(s)), "Unauthorized");
  // The helper's defaults pass the argument checks, so the command gets as far as needing a
  // signed-in user.
  EXPECT_EQ(mcp_test::error_of(create(s, "Pi")), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(s.run(cc::mcp_revoke_client_with(s.host_ptr(), std::nullopt))),
            "Unauthorized");
}

TEST(mcp_client_commands, the_created_reply_holds_the_client_then_the_token) {
  const cc::CreatedClient created{.client = {.id = "c1",
                                             .name = "Pi",
                                             .client_profile = "pi",
                                             .token_hash = "h",
                                             .scopes = {"live:read"},
                                             .created_at = 5,
                                             .expires_at = 10,
                                             .last_used_at = std::nullopt},
                                  .token = "bmcp_x"};
  // Compared as text, which fixes the order of the keys as well as their camel-case names. The
  // token hash "h" must not appear, and a missing time is written as null and not left out.
  EXPECT_EQ(core::json::write(created),
            R"({"client":{"id":"c1","name":"Pi","clientProfile":"pi","scopes":["live:read"],)"
            R"("createdAt":5,"expiresAt":10,"lastUsedAt":null},"token":"bmcp_x"})");
}

TEST(mcp_client_commands, the_router_reads_their_arguments_by_their_keys) {
  using Dispatcher = ipc::Dispatcher<runtime::command_groups::McpClientCommands>;
  const std::string create_prefix =
      "invalid args `expiresInDays` for command `mcp_create_client`: ";
  const std::string create_keys = R"("name":"Pi","clientProfile":"pi","scopes":["live:read"])";
  struct Case {
    const char* command;
    std::string payload;
    std::string outcome;  // "": accepted; else the start of the refusal
  };
  // A missing expiresInDays and a null one are both accepted. The number must be a whole one from
  // 0 to 4294967295 in integer form: 1e3 is refused although it equals 1000, and so is "30" in
  // quotes. Keys are matched exactly, so client_profile does not stand in for clientProfile.
  const Case cases[] = {
      {"mcp_list_clients", "{}", ""},
      {"mcp_create_client", "{" + create_keys + "}", ""},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":null})", ""},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":4294967295})", ""},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":4294967296})", create_prefix},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":-1})", create_prefix},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":1.5})", create_prefix},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":1e3})", create_prefix},
      {"mcp_create_client", "{" + create_keys + R"(,"expiresInDays":"30"})", create_prefix},
      {"mcp_create_client", R"({"name":"Pi","scopes":[]})",
       "command mcp_create_client missing required key clientProfile"},
      {"mcp_create_client", R"({"name":"Pi","client_profile":"pi","scopes":[]})",
       "command mcp_create_client missing required key clientProfile"},
      {"mcp_create_client", R"({"name":"Pi","clientProfile":"pi","scopes":"live:read"})",
       "invalid args `scopes` for command `mcp_create_client`: "},
      {"mcp_update_client", R"({"id":"c1","scopes":["live:read"]})", ""},
      {"mcp_update_client", R"({"scopes":["live:read"]})",
       "command mcp_update_client missing required key id"},
      {"mcp_revoke_client", "{}", ""},
      {"mcp_revoke_client", R"({"id":null})", ""},
      {"mcp_revoke_client", R"({"id":"c1"})", ""},
      {"mcp_revoke_client", R"({"id":7})", "invalid args `id` for command `mcp_revoke_client`: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    const std::optional<Status> checked = Dispatcher::check_arguments(
        platform::desktop::Invocation{.command = c.command, .payload = c.payload});
    // The outer optional has to be filled before the Status inside it can be read; the row's
    // outcome is about that inner value.
    ASSERT_TRUE(checked.has_value());
    if (c.outcome.empty()) {
      EXPECT_TRUE(checked->has_value()) << checked->error();
    } else {
      ASSERT_FALSE(checked->has_value());
      // Just the start is compared, because the refusals for a wrong type go on after the colon
      // with a detail that this table does not fix.
      EXPECT_TRUE(checked->error().starts_with(c.outcome)) << checked->error();
    }
  }
}

}  // namespace
