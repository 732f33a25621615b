// Keyword meeting search: LIKE escaping, ASCII-only case folding, the order and
// limit of hits, the snippet's source field and its window.
#include "db/user_db/keyword_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/user_db/encryption.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace ks = db::user_db::keyword_search;
namespace sqlite = platform::sqlite;

// A plain file with the whole schema; the search does not depend on the key.
struct Db {
  Db() {
    auto opened = sqlite::Connection::open(dir.path() / "t.db");
    EXPECT_TRUE(opened.has_value()) << opened.error();
    connection.emplace(std::move(*opened));
    const Status migrated = db::user_db::encryption::run_migrations(*connection);
    EXPECT_TRUE(migrated.has_value()) << migrated.error();
  }
  void exec(const std::string& sql) {
    const Status status = connection->exec(sql);
    ASSERT_TRUE(status.has_value()) << status.error();
  }

  struct Card {
    std::string id;
    std::string title = "Meeting";
    std::int64_t updated_at = 1;
    std::optional<std::string> summary;
    std::optional<std::string> transcript;  // legacy snapshot column
    std::vector<std::string> lines;         // transcript entries
    std::vector<std::pair<std::optional<std::string>, std::string>> messages;  // source, content
  };
  void add(const Card& card) {
    auto insert = connection->prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at, summary, transcript)"
        " VALUES (?1, ?2, 1, 1, ?3, ?4)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(insert->bind_text(1, card.id).has_value());
    ASSERT_TRUE(insert->bind_text(2, card.title).has_value());
    if (card.summary) {
      ASSERT_TRUE(insert->bind_text(3, *card.summary).has_value());
    }
    if (card.transcript) {
      ASSERT_TRUE(insert->bind_text(4, *card.transcript).has_value());
    }
    ASSERT_TRUE(insert->step().has_value());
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

  test_support::TempDir dir{"bv-keyword"};
  std::optional<sqlite::Connection> connection;
};

std::vector<std::string> ids_of(const std::vector<ks::MeetingSearchHit>& hits) {
  std::vector<std::string> ids;
  for (const auto& hit : hits) ids.push_back(hit.conversation_id);
  return ids;
}

TEST(window_around, table) {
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

TEST(like_pattern, escapes_wildcards_and_backslash) {
  EXPECT_EQ(ks::like_pattern("50%"), "%50\\%%");
  EXPECT_EQ(ks::like_pattern("a_b"), "%a\\_b%");
  EXPECT_EQ(ks::like_pattern("c:\\"), "%c:\\\\%");
}

TEST(search_with_conn, matching) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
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
  Db db;
  db.add({.id = "percent", .title = "Up 50% today", .updated_at = 9});
  db.add({.id = "fifty", .title = "Up 50 today", .updated_at = 8});
  db.add({.id = "underscore", .title = "a_b", .updated_at = 7});
  db.add({.id = "axb", .title = "axb", .updated_at = 6});
  db.add({.id = "backslash", .title = "path c:\\temp", .updated_at = 5});
  db.add({.id = "budget", .title = "Quarterly budget review", .updated_at = 4});
  db.add({.id = "accent", .title = "\u00e9t\u00e9", .updated_at = 3});
  db.add({.id = "line", .updated_at = 2, .lines = {"first", "said from a line here"}});
  db.add({.id = "snapshot", .updated_at = 1, .transcript = "words from the snapshot"});
  db.add({.id = "chat",
          .updated_at = 0,
          .messages = {{std::nullopt, "said from chat"}, {"tool", "said from a tool"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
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
  const Case cases[] = {
      {0, {}},
      {3, {"e", "d", "c"}},
      {100, {"e", "d", "c", "b", "a"}},
  };
  Db db;
  const std::vector<std::pair<std::string, std::int64_t>> cards = {
      {"a", 10}, {"c", 30}, {"e", 50}, {"b", 20}, {"d", 40}};
  // Matching in several fields still gives one hit per card.
  for (const auto& [id, at] : cards) {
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
  const std::string summary300 = std::string(100, 's') + "needle" + std::string(194, 't');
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
    Db db;
    Db::Card card = c.card;
    card.id = "k";
    db.add(card);
    const auto hits = ks::search_with_conn(*db.connection, "needle", 8);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    ASSERT_EQ(hits->size(), 1U);
    EXPECT_EQ((*hits)[0].snippet, c.snippet);
    EXPECT_EQ((*hits)[0].title, card.title);
  }
}

TEST(search_with_conn, hit_json) {
  Db db;
  db.add({.id = "k", .title = "budget", .updated_at = 1700000000000});
  const auto hits = ks::search_with_conn(*db.connection, "budget", 8);
  ASSERT_TRUE(hits.has_value()) << hits.error();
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
  EXPECT_EQ(fake.sign_in_asks(), 0);

  const auto signed_out = ks::search_keyword(fake.host(), "x", std::nullopt);
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_EQ(signed_out.error(), "Unauthorized");

  fake.sign_in("u1", "k");
  const auto none = ks::search_keyword(fake.host(), "  budget ", std::nullopt);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());
}

}  // namespace
