// A connection's FTS5 tokenizer splits text exactly as a full-text table of
// that connection indexes it: the table's own instance list is the reference.
#include "platform/sqlite/fts5_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::Fts5Tokenizer;
using sqlite_test::exec_or_throw;
using sqlite_test::open_or_throw;
using sqlite_test::rows_of;

// Tokenizes each text twice, once directly and once by indexing it in an FTS5 table on the same
// connection, and requires equal token lists in equal order. The helper copies every token into a
// string, so the list does not depend on the views handed to the callback. A second test covers
// tokenizer arguments and opens that must fail.
std::vector<std::string> fts5_tokens_of(const Fts5Tokenizer& tokenizer, const std::string& text,
                                        bool query) {
  std::vector<std::string> tokens;
  const Status done =
      tokenizer.tokenize(text, query, [&](std::string_view token) { tokens.emplace_back(token); });
  EXPECT_TRUE(done.has_value()) << done.error();
  return tokens;
}

TEST(Fts5Tokenizer, TokensEqualTheTablesIndexedTokens) {
  ::test_support::TempDir dir;
  auto db = open_or_throw(dir.path() / "fts.db");
  exec_or_throw(db, "CREATE VIRTUAL TABLE t USING fts5(text)");
  // An instance table has one row per token occurrence, so repeated words stay visible.
  exec_or_throw(db, "CREATE VIRTUAL TABLE v USING fts5vocab('t', 'instance')");
  // Table t names no tokenizer and so gets FTS5's default, unicode61; the two must match for the
  // comparison to mean anything.
  auto tokenizer = Fts5Tokenizer::open(db, "unicode61");
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
  const std::string texts[] = {
      "Café CAFE naïve", "don't rock'n'roll", "東京 42 x2", "  (hello), world!  ", "",
      "École\u00a0ÉCOLE"};
  for (const std::string& text : texts) {
    // Frees rowid 1 and leaves v listing only the current text.
    exec_or_throw(db, "DELETE FROM t");
    auto insert = db.prepare("INSERT INTO t(rowid, text) VALUES (1, ?1)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_text(1, text).has_value());
    ASSERT_TRUE(insert->step().has_value());
    // The offset is the token's position in the column, so this restores text order; empty text
    // gives no rows.
    const auto indexed = rows_of(db, "SELECT term FROM v ORDER BY offset");
    ASSERT_TRUE(indexed.has_value()) << indexed.error();
    EXPECT_EQ(fts5_tokens_of(*tokenizer, text, false), *indexed) << text;
    EXPECT_EQ(fts5_tokens_of(*tokenizer, text, true), *indexed) << text;
  }
}

TEST(Fts5Tokenizer, ArgumentsAndUnknownNames) {
  ::test_support::TempDir dir;
  auto db = open_or_throw(dir.path() / "fts.db");
  // Case is still folded but the accent stays: "café", where the default would give "cafe".
  auto keep_marks = Fts5Tokenizer::open(db, "unicode61", {"remove_diacritics", "0"});
  ASSERT_TRUE(keep_marks.has_value()) << keep_marks.error();
  EXPECT_EQ(fts5_tokens_of(*keep_marks, "Café", false), std::vector<std::string>{"café"});
  EXPECT_FALSE(Fts5Tokenizer::open(db, "no-such-tokenizer").has_value());
  EXPECT_FALSE(Fts5Tokenizer::open(db, "unicode61", {"remove_diacritics", "9"}).has_value());
}

}  // namespace
