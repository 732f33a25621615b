// Keyword meeting search: LIKE escaping, ASCII-only case folding, the order and
// limit of hits, the snippet's source field and its window; the text index gives
// the same answers as the plain scan and follows every change of the searched rows.
#include "db/user_db/keyword_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/user_db/encryption.h"
#include "db/user_db/schema.h"
#include "db/user_db/text_index.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace ks = db::user_db::keyword_search;
namespace sqlite = platform::sqlite;

// A plain file with the whole schema; the search does not depend on the key.
struct Db {
  // Migrated to `version`, or to the newest schema.
  explicit Db(std::optional<std::size_t> version = std::nullopt) {
    // The macros here are EXPECT_ because gtest's ASSERT_ macros leave with a return statement,
    // which does not compile in a constructor.
    auto opened = sqlite::Connection::open(dir.path() / "t.db");
    EXPECT_TRUE(opened.has_value()) << opened.error();
    connection.emplace(std::move(*opened));
    migrate(version);
  }
  // `version` is a count of migrations, not an index: first(n) takes numbers 0 to n-1. A test can
  // build an older schema, add rows, and then call this again without an argument to reach the
  // newest one.
  void migrate(std::optional<std::size_t> version = std::nullopt) {
    const auto all = db::user_db::schema::migrations();
    const Status migrated =
        db::user_db::encryption::run_migrations(*connection, version ? all.first(*version) : all);
    EXPECT_TRUE(migrated.has_value()) << migrated.error();
  }
  // A failed ASSERT_ here returns from this helper only. The test that called it goes on with the
  // failure recorded, unless the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
  void exec(const std::string& sql) {
    const Status status = connection->exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }

  // One meeting with everything that hangs on it. Tests fill it with designated initializers,
  // which must follow the order of declaration. The default title holds none of the searched
  // words, so a card that sets only lines or messages can be found only through those.
  struct Card {
    std::string id;
    std::string title = "Meeting";
    std::int64_t updated_at = 1;
    std::optional<std::string> summary;
    std::optional<std::string> transcript;  // legacy snapshot column
    std::vector<std::string> lines;         // transcript entries
    std::vector<std::pair<std::optional<std::string>, std::string>> messages;  // source, content
  };
  // Writes the card row first, then its lines and messages, which refer to it by conversation_id,
  // and its time last. Any failed statement ends the helper early with a recorded failure.
  void add(const Card& card) {
    auto insert = connection->prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at, summary, transcript)"
        " VALUES (?1, ?2, 1, 1, ?3, ?4)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(insert->bind_text(1, card.id).has_value());
    ASSERT_TRUE(insert->bind_text(2, card.title).has_value());
    // SQLite treats a parameter that was never bound as NULL, so skipping the bind stores a
    // missing summary as NULL and not as empty text. The transcript and the message source below
    // rely on the same rule.
    if (card.summary) {
      ASSERT_TRUE(insert->bind_text(3, *card.summary).has_value());
    }
    if (card.transcript) {
      ASSERT_TRUE(insert->bind_text(4, *card.transcript).has_value());
    }
    ASSERT_TRUE(insert->step().has_value());
    // The position in the list becomes the ordinal, so lines[0] is stored as ordinal 0; tests that
    // change a line by SQL address it that way. The searched words go into the text column only,
    // entry_json stays an empty object.
    for (std::size_t i = 0; i < card.lines.size(); ++i) {
      auto line = connection->prepare(
          "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, text,"
          " entry_json) VALUES (?1, ?2, 0, ?3, '{}')");
      ASSERT_TRUE(line.has_value()) << line.error();
      ASSERT_TRUE(line->bind_text(1, card.id).has_value());
      ASSERT_TRUE(line->bind_int64(2, static_cast<std::int64_t>(i)).has_value());
      ASSERT_TRUE(line->bind_text(3, card.lines[i]).has_value());
      ASSERT_TRUE(line->step().has_value());
    }
    // Message ids are the card id plus a running number: card "a" with two messages gets "a-m0"
    // and "a-m1". Later SQL steps name messages by these ids.
    int n = 0;
    for (const auto& [source, content] : card.messages) {
      auto message = connection->prepare(
          "INSERT INTO messages(id, conversation_id, role, content, timestamp, source)"
          " VALUES (?1, ?2, 'user', ?3, 0, ?4)");
      ASSERT_TRUE(message.has_value()) << message.error();
      ASSERT_TRUE(message->bind_text(1, card.id + "-m" + std::to_string(n++)).has_value());
      ASSERT_TRUE(message->bind_text(2, card.id).has_value());
      ASSERT_TRUE(message->bind_text(3, content).has_value());
      if (source) {
        ASSERT_TRUE(message->bind_text(4, *source).has_value());
      }
      ASSERT_TRUE(message->step().has_value());
    }
    // Set last: triggers may have raised it while rows were added.
    auto touch = connection->prepare("UPDATE conversations SET updated_at = ?2 WHERE id = ?1");
    ASSERT_TRUE(touch.has_value());
    ASSERT_TRUE(touch->bind_text(1, card.id).has_value());
    ASSERT_TRUE(touch->bind_int64(2, card.updated_at).has_value());
    ASSERT_TRUE(touch->step().has_value());
  }

  // Members are built in this order and destroyed in reverse, so the directory exists before the
  // constructor opens a file in it, and the connection is closed before the directory object goes
  // away.
  test_support::TempDir dir{"bv-keyword"};
  // Optional so that a test can close the database and put a connection to another file in its
  // place, while the helpers above keep working on whatever is open.
  std::optional<sqlite::Connection> connection;
};

// Keeps the order of the hits, so comparing the result with a list also checks the ranking.
std::vector<std::string> ids_of(const std::vector<ks::MeetingSearchHit>& hits) {
  std::vector<std::string> ids;
  for (const auto& hit : hits) ids.push_back(hit.conversation_id);
  return ids;
}

TEST(window_around, table) {
  // The needle takes characters 100 to 105 of 300. With 60 characters kept on each side the window
  // runs from 40 up to 166, which is the 126 characters taken by substr(40, 160 + 6 - 40) below.
  const std::string summary300 = std::string(100, 'a') + "NEEDLE" + std::string(194, 'b');
  struct Case {
    std::string name;
    std::string text;
    std::string needle;
    std::optional<std::string> window;
  };
  const Case cases[] = {
      {"whole short text", "Quarterly budget review", "budget", "Quarterly budget review"},
      {"absent", "Quarterly review", "budget", std::nullopt},
      {"cut both sides", summary300, "needle",
       "\u2026" + summary300.substr(40, 160 + 6 - 40) + "\u2026"},
      {"match at 60: no leading ellipsis", std::string(60, 'x') + "hit", "hit",
       std::string(60, 'x') + "hit"},
      {"match at 61: leading ellipsis", std::string(61, 'x') + "hit", "hit",
       "\u2026" + std::string(60, 'x') + "hit"},
      {"60 after: no trailing ellipsis", "hit" + std::string(60, 'y'), "hit",
       "hit" + std::string(60, 'y')},
      {"61 after: trailing ellipsis", "hit" + std::string(61, 'y'), "hit",
       "hit" + std::string(60, 'y') + "\u2026"},
      {"counts characters, not bytes", std::string("\u00e9\u00e9 hit"), "hit", "\u00e9\u00e9 hit"},
      {"own letter case kept", "The BUDGET", "budget", "The BUDGET"},
      {"white space trimmed", "   budget   ", "budget", "budget"},
      {"non-ASCII case folded", "\u00c9T\u00c9", "\u00e9t\u00e9", "\u00c9T\u00c9"},
      // Lower-cased, the capital dotted I takes two characters: the window shifts
      // by one but never fails.
      {"dotted capital I shifts", "\u0130" + std::string(70, 'z') + "hit", "hit",
       "\u2026" + std::string(59, 'z') + "hit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ks::window_around(c.text, c.needle), c.window);
  }
}

// The outer percent signs are the wildcards that allow a match anywhere in the text; those typed
// by the user must come out with a backslash in front.
TEST(like_pattern, escapes_wildcards_and_backslash) {
  EXPECT_EQ(ks::like_pattern("50%"), "%50\\%%");
  EXPECT_EQ(ks::like_pattern("a_b"), "%a\\_b%");
  // An undoubled backslash at the end of the query would escape the closing wildcard, and the
  // pattern would then ask for a literal percent sign.
  EXPECT_EQ(ks::like_pattern("c:\\"), "%c:\\\\%");
}

TEST(search_with_conn, matching) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // Each query is meant to hit one field or to miss for one reason. The capital E with an accent
  // finds nothing although a title holds the small letter, since LIKE folds only ASCII letters.
  const Case cases[] = {
      {"50%", {"percent"}},
      {"a_b", {"underscore"}},
      {"c:\\", {"backslash"}},
      {"Budget", {"budget"}},  // ASCII letters compare without case
      {"\u00c9", {}},          // other letters do not
      {"quarterly", {"budget"}},
      {"from a line", {"line"}},
      {"from the snapshot", {"snapshot"}},
      {"from chat", {"chat"}},
      {"from a tool", {}},  // only messages without a source are searched
      {"nothing like this", {}},
  };
  // The cases only read, so one database serves them all. Every card is searched by every query,
  // which makes the cards of other cases a check against false hits.
  Db db;
  db.add({.id = "percent", .title = "Up 50% today", .updated_at = 9});
  // A decoy: with the percent sign left unescaped, the query "50%" would match this title too.
  db.add({.id = "fifty", .title = "Up 50 today", .updated_at = 8});
  db.add({.id = "underscore", .title = "a_b", .updated_at = 7});
  // A decoy for the underscore, which as a LIKE wildcard stands for any one character and would
  // let "a_b" match "axb".
  db.add({.id = "axb", .title = "axb", .updated_at = 6});
  db.add({.id = "backslash", .title = "path c:\\temp", .updated_at = 5});
  db.add({.id = "budget", .title = "Quarterly budget review", .updated_at = 4});
  db.add({.id = "accent", .title = "\u00e9t\u00e9", .updated_at = 3});
  // The match is in the second line, so a search that looked at a card's first line alone would
  // miss it.
  db.add({.id = "line", .updated_at = 2, .lines = {"first", "said from a line here"}});
  db.add({.id = "snapshot", .updated_at = 1, .transcript = "words from the snapshot"});
  db.add({.id = "chat",
          .updated_at = 0,
          .messages = {{std::nullopt, "said from chat"}, {"tool", "said from a tool"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The limit of 50 is above the ten cards, so a missing id can only mean that the card did not
    // match.
    const auto hits = ks::search_with_conn(*db.connection, c.query, 50);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    EXPECT_EQ(ids_of(*hits), c.ids);
  }
}

TEST(search_with_conn, newest_first_up_to_the_limit) {
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> ids;
  };
  // Zero is a real limit that gives an empty list and no error, and a limit above the five cards
  // gives them all.
  const Case cases[] = {
      {0, {}},
      {3, {"e", "d", "c"}},
      {100, {"e", "d", "c", "b", "a"}},
  };
  Db db;
  // The cards go in out of time order, so a search that returned rows as they were inserted (a, c,
  // e, b, d) would fail.
  const std::vector<std::pair<std::string, std::int64_t>> cards = {
      {"a", 10}, {"c", 30}, {"e", 50}, {"b", 20}, {"d", 40}};
  // Matching in several fields still gives one hit per card.
  for (const auto& [id, at] : cards) {
    // Each card matches in four places: title, summary and two lines. If matches were counted
    // before being joined into cards, a limit of 3 could be used up by card "e" alone.
    db.add({.id = id,
            .title = "sync",
            .updated_at = at,
            .summary = "sync",
            .lines = {"sync", "sync"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto hits = ks::search_with_conn(*db.connection, "sync", c.limit);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    EXPECT_EQ(ids_of(*hits), c.ids);
  }
}

TEST(search_with_conn, snippet_comes_from_the_first_field_holding_the_needle) {
  struct Case {
    std::string name;
    Db::Card card;
    std::string snippet;
  };
  // The same layout as in the window test: 100 characters, a needle of 6, then 194, so the
  // expected cut is again 126 characters from position 40.
  const std::string summary300 = std::string(100, 's') + "needle" + std::string(194, 't');
  // The cases follow the order in which fields are tried: title, summary, lines, snapshot, and the
  // title again when none of them yields a text. A snapshot that is a JSON array is read through
  // the string "text" of its elements, so a number, an object with a numeric text and one without
  // the needle are passed over. A needle under another key still makes the card a hit, because the
  // match is on the stored column, but it gives no snippet.
  const Case cases[] = {
      {"title first",
       {.title = "needle title", .summary = "needle summary", .lines = {"needle"}},
       "needle title"},
      {"summary cut",
       {.title = "Weekly", .summary = summary300},
       "\u2026" + summary300.substr(40, 126) + "\u2026"},
      {"first matching line",
       {.title = "Weekly", .summary = "none", .lines = {"no", "the needle here", "needle again"}},
       "the needle here"},
      {"snapshot array element",
       {.title = "Weekly",
        .transcript = R"([1, {"text": 5}, {"text": "no"}, {"text": "a needle in it"}])"},
       "a needle in it"},
      {"snapshot plain text",
       {.title = "Weekly", .transcript = "plain needle text"},
       "plain needle text"},
      {"snapshot array without it falls back to the title",
       {.title = "Weekly", .transcript = R"([{"other": "needle"}])"},
       "Weekly"},
      {"chat only gives the title",
       {.title = "Weekly", .messages = {{std::nullopt, "needle"}}},
       "Weekly"},
      // LIKE folds ASCII only, the window folds everything: "NEEDLE" matches both.
      {"letter case", {.title = "NEEDLE"}, "NEEDLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case stores its card under the same id "k", so each needs a fresh database.
    Db db;
    // The cases are const, so the id is set on a copy.
    Db::Card card = c.card;
    card.id = "k";
    db.add(card);
    const auto hits = ks::search_with_conn(*db.connection, "needle", 8);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    // Fatal, because the lines below read element 0, which must exist.
    ASSERT_EQ(hits->size(), 1U);
    EXPECT_EQ((*hits)[0].snippet, c.snippet);
    EXPECT_EQ((*hits)[0].title, card.title);
  }
}

TEST(search_with_conn, hit_json) {
  Db db;
  // The time is too large for 32 bits, so a narrowing on the way from the column to the JSON would
  // show.
  db.add({.id = "k", .title = "budget", .updated_at = 1700000000000});
  const auto hits = ks::search_with_conn(*db.connection, "budget", 8);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  // The whole text is compared, which fixes the key names, their order, the number form 0.0 and
  // the match type together. The snippet equals the title because the title is short enough to fit
  // in the window whole.
  EXPECT_EQ(core::json::write(*hits),
            R"([{"conversationId":"k","title":"budget","updatedAt":1700000000000,)"
            R"("snippet":"budget","score":0.0,"matchType":"keyword"}])");
}

TEST(search_keyword, blank_query_and_read_connection) {
  user_db_test::FakeHost fake;
  // A blank query answers before anyone is asked who is signed in.
  const auto blank = ks::search_keyword(fake.host(), " \t ", std::nullopt);
  ASSERT_TRUE(blank.has_value()) << blank.error();
  EXPECT_TRUE(blank->empty());
  // The count is read before any other call on the fake, so it covers the blank query alone.
  EXPECT_EQ(fake.sign_in_asks(), 0);

  // The same host with a query that is not blank does need a user, and without one the answer is
  // an error rather than an empty list.
  const auto signed_out = ks::search_keyword(fake.host(), "x", std::nullopt);
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_EQ(signed_out.error(), "Unauthorized");

  // Once signed in, a search that finds no card is a success with no hits, so callers can tell it
  // from the error above.
  fake.sign_in("u1", "k");
  const auto none = ks::search_keyword(fake.host(), "  budget ", std::nullopt);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());
}

// ---------------------------------------------------------------------------------
// The text index.

TEST(index_match, pieces_of_three_characters) {
  struct Case {
    std::string query;
    std::optional<std::string> match;
  };
  // The pieces are all runs of three characters, each moved on by one, quoted so that the index
  // reads them as plain text; a quote inside is doubled. No value means the index cannot serve the
  // query, as with fewer than three characters, a NUL or broken UTF-8. The NUL case passes its
  // length because a plain literal would end there, and "ab\xFF" is split from "cd" because c and
  // d would be read as further hex digits.
  const Case cases[] = {
      {"ab", std::nullopt},
      {"abc", R"("abc")"},
      {"abcd", R"("abc" "bcd")"},
      {"aaaaa", R"("aaa")"},  // each piece once
      {"50%", R"("50%")"},
      {"a_b", R"("a_b")"},
      {"c:\\", R"("c:\")"},
      {R"(a"b)", R"("a""b")"},
      {"\u00e9t", std::nullopt},                // two characters, three bytes
      {"\u00e9t\u00e9", "\"\u00e9t\u00e9\""},   // three characters, five bytes
      {"\U0001F600ab", "\"\U0001F600ab\""},     // a four-byte character
      {std::string("ab\0c", 4), std::nullopt},  // NUL
      {"ab\xFF"
       "cd",
       std::nullopt},              // invalid UTF-8
      {"\xE2\x82", std::nullopt},  // cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ks::index_match(c.query), c.match);
  }
  // A long query asks for a bounded number of pieces.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // 62 different characters written twice give 122 runs of three but only 62 different ones, as
  // the second half repeats the first. The check below therefore needs max_index_pieces to be at
  // most 62.
  const std::string long_query = alphabet + alphabet;
  const auto match = ks::index_match(long_query);
  ASSERT_TRUE(match.has_value());
  // The query holds no quotes of its own, so each piece adds exactly two and the count of quotes
  // is twice the number of pieces.
  EXPECT_EQ(static_cast<std::size_t>(std::count(match->begin(), match->end(), '"')),
            2 * ks::max_index_pieces);
}

// Both plans on `query`; they must agree on every hit, in order. Returns the ids.
std::vector<std::string> both_plans(Db& db, const std::string& query, std::uint64_t limit) {
  // The plan is forced on both calls, so neither answer depends on which one the search would pick
  // by itself.
  const auto indexed = ks::search_with_conn(*db.connection, query, limit, ks::Plan::indexed);
  const auto scanned = ks::search_with_conn(*db.connection, query, limit, ks::Plan::scan);
  EXPECT_TRUE(indexed.has_value()) << indexed.error();
  EXPECT_TRUE(scanned.has_value()) << scanned.error();
  // The results are read below, which is allowed only when both hold a value. The failure is
  // already recorded, and the empty list lets the remaining cases run.
  if (!indexed.has_value() || !scanned.has_value()) return {};
  // Comparing the JSON covers title, time and snippet as well as the ids and their order.
  EXPECT_EQ(core::json::write(*indexed), core::json::write(*scanned)) << "limit " << limit;
  return ids_of(*indexed);
}

// For cases whose cards share an updated_at: their order is not written down in the expected
// value, while both_plans still requires it to be the same in both plans.
std::set<std::string> set_of(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

TEST(text_index, gives_the_answer_of_the_scan) {
  Db db;
  db.add({.id = "percent", .title = "Up 50% today", .updated_at = 9});
  db.add({.id = "fifty", .title = "Up 50 today", .updated_at = 9});
  db.add({.id = "underscore", .title = "a_b rule", .updated_at = 8});
  db.add({.id = "axb", .title = "axb rule", .updated_at = 8});
  db.add({.id = "accent",
          .title = "\u00c9t\u00e9 en ville",
          .updated_at = 7,
          .summary = "l'\u00e9t\u00e9 dernier"});
  db.add({.id = "accent-upper", .updated_at = 7, .lines = {"L'\u00c9T\u00c9 EST L\u00c0"}});
  db.add({.id = "dotted", .updated_at = 6, .lines = {"\u0130stanbul office"}});
  db.add({.id = "quote", .title = R"(He said "ship it")", .updated_at = 6});
  // Full of words and signs that mean something in the query language of FTS5. Queries taken from
  // it must be matched as text and must not be parsed.
  db.add({.id = "syntax", .updated_at = 5, .lines = {"OR NOT NEAR(x y) col:value * ^start"}});
  // The end of one line and the start of the next spell "planning", which must not be found, since
  // lines are matched one at a time.
  db.add({.id = "split", .updated_at = 5, .lines = {"the quarterly plan", "ning ends here"}});
  db.add({.id = "fields", .title = "Roadmap", .updated_at = 5, .summary = "review"});
  db.add({.id = "case", .title = "Quarterly BUDGET review", .updated_at = 4});
  db.add({.id = "chat",
          .updated_at = 4,
          .messages = {{std::nullopt, "Budget call with Zo\u00eb"}, {"tool", "budget secret"}}});
  db.add({.id = "snapshot",
          .updated_at = 3,
          .transcript = R"([{"text": "Sync about the Q3 numbers"}])"});
  db.add({.id = "backslash", .title = "c:\\temp\\files", .updated_at = 3});
  // Four cards with the same time. With "snapshot", which is newer, they make five hits for
  // "sync", so limits 2 and 3 both cut inside the group of equals.
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    db.add({.id = id, .title = "Weekly", .updated_at = 2, .lines = {"daily sync"}});
  }

  struct Case {
    std::string query;
    std::set<std::string> ids;  // with a limit that takes every hit
  };
  // The index may offer more cards than match, and LIKE then decides. For the all-capital query
  // both accented cards fit the folded pieces, but only "accent-upper" holds those exact accented
  // letters, so "accent" must drop out.
  const Case cases[] = {
      {"50%", {"percent"}},
      {"50", {"percent", "fifty"}},  // two characters: the scan
      {"%", {"percent"}},
      {"a_b", {"underscore"}},
      {"_b ", {"underscore"}},
      {"\u00e9", {"accent"}},
      {"\u00e9t\u00e9", {"accent"}},
      // The index folds every letter, LIKE only ASCII ones.
      {"\u00c9T\u00c9", {"accent-upper"}},
      {"\u00c9t\u00e9", {"accent"}},
      {"istanbul", {}},
      {"stanbul", {"dotted"}},
      {R"("ship it")", {"quote"}},
      {R"(said ")", {"quote"}},
      {"NEAR(x", {"syntax"}},
      {"col:value", {"syntax"}},
      {"* ^", {"syntax"}},
      {"OR NOT", {"syntax"}},
      {"planning", {}},  // across two lines
      {"plan", {"split"}},
      {"roadmapreview", {}},  // across two fields
      {"budget", {"case", "chat"}},
      {"BUDGET", {"case", "chat"}},
      {"zo\u00eb", {"chat"}},
      {"ZO\u00cb", {}},
      {"secret", {}},  // tool messages are not searched
      {"q3 numbers", {"snapshot"}},
      {"c:\\temp", {"backslash"}},
      {"\\", {"backslash"}},
      {"sync", {"snapshot", "s1", "s2", "s3", "s4"}},
      {"nothing like this", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // 100 is above the 19 cards, so this call shows the full set of matches; the loop below
    // ignores the returned ids and relies on the comparison inside both_plans.
    EXPECT_EQ(set_of(both_plans(db, c.query, 100)), c.ids);
    // Limits that cut through cards of equal updated_at.
    for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}})
      both_plans(db, c.query, limit);
  }
}

// Matching lines are mapped to their cards as spans where a card's lines lie
// together: lines of cards written in turn, a card resumed after another, a card
// whose lines come one after another and a card next to it with one line.
TEST(text_index, finds_every_card_whose_lines_lie_together_or_apart) {
  Db db;
  // The cards go in without lines because add() writes all lines of a card in one run, and this
  // test needs to choose the order of the rows itself.
  for (const char* id : {"turns-a", "turns-b", "resumed", "between", "block", "single", "none"}) {
    db.add({.id = id, .updated_at = 1});
  }
  // Appends one row to the table. The text is pasted into the SQL as it is, so it must not contain
  // a single quote.
  const auto line = [&](const std::string& card, int ordinal, const std::string& text) {
    db.exec(
        "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, "
        "text, entry_json) VALUES ('" +
        card + "', " + std::to_string(ordinal) + ", 0, '" + text + "', '{}')");
  };
  // Rows of the two cards alternate. All six rows of "turns-a" match, but only the last one of
  // "turns-b", so treating its neighbours as one span of a single card would lose it.
  for (int i = 0; i < 6; ++i) {
    line("turns-a", i, "an archived remark");
    line("turns-b", i, i == 5 ? "archived at last" : "plain remark");
  }
  // The row of "between" lies inside the range from the first to the last row of "resumed". Both
  // must be found, so that range cannot be taken as belonging to one card.
  for (int i = 0; i < 4; ++i) line("resumed", i, "archived before the break");
  line("between", 0, "archived in between");
  for (int i = 4; i < 8; ++i) line("resumed", i, "archived after the break");
  // A long unbroken run, followed directly by a card with one matching row and then by "none",
  // whose row does not match. A span drawn too far would bring in "none".
  for (int i = 0; i < 40; ++i) line("block", i, "archived line " + std::to_string(i));
  line("single", 0, "archived once");
  line("none", 0, "nothing to see");
  EXPECT_EQ(set_of(both_plans(db, "archived", 100)),
            (std::set<std::string>{"turns-a", "turns-b", "resumed", "between", "block", "single"}));
  // The longer query leaves one line of "turns-b", "archived at last", and the second run of
  // "resumed", "archived after the break". The first run says "before", so that card must be
  // reached through its later rows.
  EXPECT_EQ(set_of(both_plans(db, "archived a", 100)),
            (std::set<std::string>{"turns-b", "resumed"}));
}

TEST(text_index, narrows_the_cards_and_short_queries_take_the_scan) {
  Db db;
  // Only the index is cleared below; the card and its line stay in their tables, which is what
  // lets the two plans give different answers.
  db.add({.id = "k", .title = "Up 50% today", .lines = {"a line"}});
  // An emptied index rules every card out for the queries it serves.
  db.exec("INSERT INTO meeting_text_index(meeting_text_index) VALUES ('delete-all')");
  struct Case {
    std::string query;
    std::vector<std::string> indexed;
  };
  // "50%" and "a line" have at least three characters, go through the empty index and find
  // nothing, which proves that it is really used. "50" and "a " have two, so even the indexed plan
  // falls back to reading the rows.
  const Case cases[] = {
      {"50%", {}},
      {"a line", {}},
      {"50", {"k"}},
      {"a ", {"k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto indexed = ks::search_with_conn(*db.connection, c.query, 8, ks::Plan::indexed);
    ASSERT_TRUE(indexed.has_value()) << indexed.error();
    EXPECT_EQ(ids_of(*indexed), c.indexed);
    // The scan still finds the card for each query, so the misses above come from the index and
    // not from lost rows.
    const auto scanned = ks::search_with_conn(*db.connection, c.query, 8, ks::Plan::scan);
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    EXPECT_EQ(ids_of(*scanned), std::vector<std::string>{"k"});
  }
}

// Every (piece, document) pair of the index.
std::vector<std::pair<std::string, std::int64_t>> index_entries(Db& db) {
  // Reads temp.text_vocab, which the calling test must have created on this same connection. An
  // instance table has a row for each occurrence, so a piece found twice in a document is listed
  // twice, and the sorting makes two lists comparable.
  std::vector<std::pair<std::string, std::int64_t>> out;
  auto statement = db.connection->prepare("SELECT term, doc FROM temp.text_vocab ORDER BY 1, 2");
  EXPECT_TRUE(statement.has_value()) << statement.error();
  if (!statement) return out;
  const Status walked = statement->for_each_row([&](const sqlite::Statement& row) -> Status {
    out.emplace_back(row.column_text(0), row.column_int64(1));
    return {};
  });
  EXPECT_TRUE(walked.has_value()) << walked.error();
  return out;
}

// The index holds exactly what a fresh back-fill of the current rows writes.
void expect_index_matches_rows(Db& db) {
  // Must be read before the migration runs again, as that overwrites the entries being checked.
  const auto kept = index_entries(db);
  // Takes the last migration in the list, so this helper holds as long as the one that fills the
  // index stays last.
  const auto all = db::user_db::schema::migrations();
  db.exec(std::string(all.back().sql));  // the index's migration empties and refills it
  EXPECT_EQ(kept, index_entries(db));
  // With rank 0 this FTS5 command checks the inner structure of the index without comparing it to
  // the rows; the comparison above does that. A damaged index makes the statement fail, which
  // exec() reports.
  db.exec("INSERT INTO meeting_text_index(meeting_text_index, rank) VALUES ('integrity-check', 0)");
}

TEST(text_index, follows_every_change_of_the_searched_rows) {
  Db db;
  // A temporary table lives with the connection and leaves the database file as it is. It shows
  // the current content of the index on each read, so creating it once is enough for all steps.
  db.exec(
      "CREATE VIRTUAL TABLE temp.text_vocab USING fts5vocab(main, meeting_text_index, instance)");
  // Each line and message carries a fruit name of its own, so a query shows exactly which row's
  // entries were kept or removed. The word "alpha" stands in three fields of the card instead, to
  // be taken away one by one.
  db.add({.id = "a",
          .title = "Alpha title",
          .updated_at = 2,
          .summary = "alpha summary",
          .transcript = "alpha snapshot",
          .lines = {"first kiwi line", "second mango line"},
          .messages = {{std::nullopt, "chat about papaya"}, {"tool", "tool says guava"}}});
  db.add({.id = "b", .title = "Beta", .updated_at = 1, .lines = {"kiwi too"}});
  // Checks the starting state, so that a later difference must come from the step just run.
  ASSERT_NO_FATAL_FAILURE(expect_index_matches_rows(db));

  struct Step {
    std::string name;
    std::string sql;
    std::vector<std::pair<std::string, std::vector<std::string>>> queries;  // query, ids
  };
  // The steps build on each other and cannot be reordered. For example, once title and summary are
  // changed, "alpha" still finds card "a" through its snapshot, and only the next step, which
  // clears the snapshot, removes the last trace. "alpha title" is gone at once, as no single field
  // holds it any more.
  const Step steps[] = {
      {"line text changed",
       "UPDATE conversation_transcript_entries SET text = 'first lemon line' "
       "WHERE conversation_id = 'a' AND ordinal = 0",
       {{"kiwi", {"b"}}, {"lemon", {"a"}}}},
      {"line moved to another card",
       "UPDATE conversation_transcript_entries SET conversation_id = 'b', ordinal = 7 "
       "WHERE conversation_id = 'a' AND ordinal = 1",
       {{"mango", {"b"}}}},
      {"line deleted",
       "DELETE FROM conversation_transcript_entries WHERE conversation_id = 'b' AND ordinal = 7",
       {{"mango", {}}}},
      {"lines replaced in a transaction",
       "BEGIN; DELETE FROM conversation_transcript_entries WHERE conversation_id = 'a';"
       "INSERT INTO conversation_transcript_entries(conversation_id, ordinal, timestamp, text,"
       " entry_json) VALUES ('a', 0, 0, 'melon line', '{}'); COMMIT",
       {{"lemon", {}}, {"melon", {"a"}}}},
      {"message content changed by an upsert",
       "INSERT INTO messages(id, conversation_id, role, content, timestamp, source)"
       " VALUES ('a-m0', 'a', 'user', 'chat about quince', 0, NULL)"
       " ON CONFLICT(id) DO UPDATE SET content = excluded.content",
       {{"papaya", {}}, {"quince", {"a"}}}},
      {"message given a source",
       "UPDATE messages SET source = 'tool' WHERE id = 'a-m0'",
       {{"quince", {}}}},
      {"tool message losing its source",
       "UPDATE messages SET source = NULL WHERE id = 'a-m1'",
       {{"guava", {"a"}}, {"quince", {}}}},
      {"message deleted", "DELETE FROM messages WHERE id = 'a-m1'", {{"guava", {}}}},
      {"message inserted without a source",
       "INSERT INTO messages(id, conversation_id, role, content, timestamp, source)"
       " VALUES ('b-m0', 'b', 'user', 'fig talk', 0, NULL)",
       {{"fig talk", {"b"}}}},
      {"title and summary changed",
       "UPDATE conversations SET title = 'Gamma', summary = NULL WHERE id = 'a'",
       {{"alpha title", {}}, {"alpha summary", {}}, {"gamma", {"a"}}, {"alpha", {"a"}}}},
      {"snapshot cleared and summary set",
       "UPDATE conversations SET transcript = NULL, summary = 'delta notes' WHERE id = 'a'",
       {{"alpha", {}}, {"delta", {"a"}}}},
      {"only the time changed",
       "UPDATE conversations SET updated_at = 5 WHERE id = 'b'",
       {{"kiwi", {"b"}}, {"gamma", {"a"}}}},
      {"card upserted with a new title",
       "INSERT INTO conversations(id, title, created_at, updated_at) VALUES ('b', 'Epsilon', 1, 5)"
       " ON CONFLICT(id) DO UPDATE SET title = excluded.title",
       {{"beta", {}}, {"epsilon", {"b"}}}},
      {"card deleted with its lines and messages",
       "DELETE FROM conversations WHERE id = 'b'",
       {{"kiwi", {}}, {"fig talk", {}}, {"epsilon", {}}, {"gamma", {"a"}}}},
      {"card added",
       "INSERT INTO conversations(id, title, created_at, updated_at, transcript)"
       " VALUES ('c', 'Zeta', 1, 1, 'snapshot of zeta')",
       {{"zeta", {"c"}}, {"snapshot of", {"c"}}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // made outside any. The step that deletes card "b" names only the conversations table and
    // expects its lines and messages to go too.
    db.exec("PRAGMA foreign_keys = ON");
    db.exec(step.sql);
    for (const auto& [query, ids] : step.queries) {
      SCOPED_TRACE(query);
      // The ids are compared in order here, and both_plans has by then checked that the scan
      // agrees.
      EXPECT_EQ(both_plans(db, query, 8), ids);
    }
    // Runs after the queries because it refills the index: done first, it would hide entries that
    // the step left behind. It also gives the next step a freshly filled index to start from.
    ASSERT_NO_FATAL_FAILURE(expect_index_matches_rows(db));
  }
}

// A database from before the index gets it filled by the migration; the old rows
// are then found through it.
TEST(text_index, migration_fills_the_index_from_existing_rows) {
  // Every migration before the one that made the index.
  const auto all = db::user_db::schema::migrations();
  // Looks the migration up by the start of its description, so the test does not depend on its
  // position in the list.
  const auto made = std::find_if(all.begin(), all.end(), [](const auto& m) {
    return m.description.starts_with("meeting_text_index:");
  });
  ASSERT_NE(made, all.end());
  // The distance from the start equals the number of earlier migrations: at index n, the first n
  // are applied and this one is not.
  Db db(static_cast<std::size_t>(made - all.begin()));
  // The rows are written while the schema has no index yet, one word per searched field, so each
  // can enter the index only through the migration. The word in the tool message must stay out.
  db.add({.id = "old",
          .title = "Old card",
          .updated_at = 3,
          .summary = "summary with walnut",
          .lines = {"line with hazelnut"},
          .messages = {{std::nullopt, "chat with pecan"}, {"tool", "tool with cashew"}}});
  db.add({.id = "older",
          .title = "Older almond card",
          .updated_at = 2,
          .transcript = R"([{"text": "snapshot with pistachio"}])"});
  db.migrate();
  // An index left empty would make the indexed plan miss them.
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // Each word tests the filling from one source: summary, line, chat, title and snapshot. "card"
  // stands in both titles and comes back newest first, 3 before 2.
  const Case cases[] = {
      {"walnut", {"old"}},   {"hazelnut", {"old"}},    {"pecan", {"old"}},         {"cashew", {}},
      {"almond", {"older"}}, {"pistachio", {"older"}}, {"card", {"old", "older"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(both_plans(db, c.query, 8), c.ids);
  }
  db.exec(
      "CREATE VIRTUAL TABLE temp.text_vocab USING fts5vocab(main, meeting_text_index, instance)");
  // Makes sure that the comparison below is about real entries and not about two empty lists.
  EXPECT_FALSE(index_entries(db).empty());
  ASSERT_NO_FATAL_FAILURE(expect_index_matches_rows(db));
}

// A copy that renumbers rows (the sqlite3 shell's dump, reloaded) keeps the
// index's documents under the old rowids; the check at open sees the new schema
// version and rebuilds the index from the rows.
TEST(text_index, a_copy_that_renumbers_rows_is_rebuilt_at_open) {
  Db db;
  // Written first so that its rows take the lowest rowids. Deleting them leaves gaps, and a reload
  // that numbers rows from 1 then shifts every row that follows.
  db.add({.id = "gone", .title = "Removed card", .lines = {"line of the removed card"}});
  db.add({.id = "first", .title = "First", .updated_at = 2, .lines = {"alpha one", "gamma three"}});
  db.add({.id = "second", .title = "Second", .updated_at = 1, .lines = {"delta four", "epsilon"}});
  db.exec("DELETE FROM conversations WHERE id = 'gone'");
  // Removes the lines by a statement of its own, so this test does not depend on the foreign key
  // setting.
  db.exec("DELETE FROM conversation_transcript_entries WHERE conversation_id = 'gone'");
  // Opens another gap, this time inside a card that stays, so the rows left behind shift further.
  db.exec("DELETE FROM conversation_transcript_entries WHERE text = 'alpha one'");
  using db::user_db::text_index::Check;
  using db::user_db::text_index::check_at_open;
  // The first call may report either result, so only its success is required. The second must find
  // nothing left to do, which shows that the file is in order before it is copied.
  ASSERT_TRUE(check_at_open(*db.connection).has_value());
  EXPECT_EQ(check_at_open(*db.connection), Check::current);
  // Closes the file before another process reads it.
  db.connection.reset();

  const auto copy = db.dir.path() / "copy.db";
  // A dump carries the index's own storage tables as data, so their document numbers survive,
  // while the card and line rows are inserted anew. The test needs the sqlite3 program on the
  // path; the quotes keep paths with spaces whole.
  const std::string reload =
      "sqlite3 '" + (db.dir.path() / "t.db").string() + "' .dump | sqlite3 '" + copy.string() + "'";
  ASSERT_EQ(std::system(reload.c_str()), 0) << reload;
  auto opened = sqlite::Connection::open(copy);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // From here on the helpers of `db` work on the copy, which lies in the same temporary directory.
  db.connection.emplace(std::move(*opened));

  // The fixture shows the fault: the stale index sends the search to other rows.
  auto stale = ks::search_with_conn(*db.connection, "gamma", 8, ks::Plan::indexed);
  ASSERT_TRUE(stale.has_value()) << stale.error();
  // Lines were numbered 1 to 5 as they were added, with "gamma three" at 3. After the deletions
  // and the reload it is row 1, and row 3 is "epsilon". The index still points to 3, where LIKE
  // finds no "gamma", so the hit is lost.
  EXPECT_EQ(ids_of(*stale), std::vector<std::string>{});

  EXPECT_EQ(check_at_open(*db.connection), Check::rebuilt);
  // A second check right after the rebuild must report no work, or every opening of the file would
  // rebuild the index again.
  EXPECT_EQ(check_at_open(*db.connection), Check::current);
  // "alpha" and "removed" stood only in deleted rows and must stay gone, while words of the
  // surviving rows must lead to their present cards.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"gamma", {"first"}}, {"delta", {"second"}}, {"epsilon", {"second"}},
      {"alpha", {}},        {"removed", {}},       {"three", {"first"}},
  };
  for (const auto& [query, ids] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(both_plans(db, query, 8), ids);
  }
  // Temporary tables ended with the old connection, and this one has none yet, so the view of the
  // index is created here before the last check.
  db.exec(
      "CREATE VIRTUAL TABLE temp.text_vocab USING fts5vocab(main, meeting_text_index, instance)");
  ASSERT_NO_FATAL_FAILURE(expect_index_matches_rows(db));
}

}  // namespace
