/*
 * Fixes the JSON form of stored conversations and the way database rows become messages. Card
 * inputs are read into a ChatConversationIO and written back, so one comparison covers defaults,
 * dropped nulls and key order. Row mapping runs on SELECT lists of literals, which need a database
 * connection but no stored rows. In the case tables an absent expected value means that the input
 * gives no result.
 */
#include "db/user_db/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json.h"
#include "transcript_store_fixture.h"

namespace {

namespace records = db::user_db::records;

TEST(records, card_round_trip) {
  struct Case {
    const char* input;
    std::optional<std::string> written;  // none: refused
    // Left empty where a refusal matters but its wording is not checked.
    std::string error = {};
  };
  // Absent and null differ: a missing createdAt becomes 0, yet a null one is refused, while a null
  // summary or transcript is accepted and left out on writing. An array is read by position and
  // may stop after the title, but an eleventh element is refused. A timestamp of 1.0 is refused
  // although its value is whole.
  const Case cases[] = {
      {R"({"id":"c","title":"t"})", R"({"id":"c","title":"t","createdAt":0,"updatedAt":0})"},
      {R"(["c","t"])", R"({"id":"c","title":"t","createdAt":0,"updatedAt":0})"},
      {R"({"title":"t","id":"c","summary":null,"meetingId":null,"messages":null,"transcript":null,"zz":1})",
       R"({"id":"c","title":"t","createdAt":0,"updatedAt":0})"},
      {R"({"id":"c","title":"t","transcript":{"a":1},"resumeCount":-1,"messages":[["m","user","x",-5]]})",
       R"({"id":"c","title":"t","createdAt":0,"updatedAt":0,"transcript":{"a":1},"resumeCount":-1,)"
       R"("messages":[{"id":"m","role":"user","content":"x","timestamp":-5,"hadScreenshot":false}]})"},
      {R"(["c"])", std::nullopt,
       "invalid length 1, expected struct ChatConversationIO with 10 elements"},
      {R"(["c","t",0,0,null,null,null,null,null,null,1])", std::nullopt,
       "invalid length 11, expected fewer elements in array"},
      {R"({"id":"c","title":"t","createdAt":null})", std::nullopt},
      {R"({"id":"c"})", std::nullopt, "missing field `title`"},
      {R"("c")", std::nullopt},
      {R"({"id":"c","title":"t","messages":[{"id":"m","role":"user","content":"x","timestamp":1.0}]})",
       std::nullopt},
      {R"({"id":"c","title":"t","messages":[{"id":"m","role":"user","content":"x","timestamp":1,"hadScreenshot":null}]})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = core::json::read_text<records::ChatConversationIO>(c.input);
    ASSERT_EQ(read.has_value(), c.written.has_value()) << (read ? "" : read.error());
    if (c.written) {
      EXPECT_EQ(core::json::write(*read), *c.written);
    } else if (!c.error.empty()) {
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(records, opt_string_to_json) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> value;  // dumped
  };
  // Text that does not parse yields no value instead of an error, and so does "[1] x" with its
  // trailing characters. " null " does parse, so it gives an engaged optional that holds JSON
  // null.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt}, {"[1] x", std::nullopt},
      {"{", std::nullopt},          {" null ", "null"}, {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    auto got = records::opt_string_to_json(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(got->dump(), *c.value);
    }
  }
}

TEST(records, map_message) {
  transcript_store_test::StoreDb store;
  struct Case {
    const char* columns;  // a SELECT list of literals
    std::optional<std::string> written;
  };
  // Columns are found by name, as the second case lists them in reverse. had_screenshot is true
  // for 1 but false for 2 and NULL, and text in it refuses the row. Unparsable attached_files are
  // dropped, whereas the text 'null' is written as null.
  const Case cases[] = {
      {"'m' AS id, 'user' AS role, 'x' AS content, 5 AS timestamp, '[1]' AS attached_files, "
       "'s' AS source, 1 AS had_screenshot",
       R"({"id":"m","role":"user","content":"x","timestamp":5,"attachedFiles":[1],"source":"s","hadScreenshot":true})"},
      {"2 AS had_screenshot, NULL AS source, 'nope' AS attached_files, 5 AS timestamp, "
       "'x' AS content, 'user' AS role, 'm' AS id",
       R"({"id":"m","role":"user","content":"x","timestamp":5,"hadScreenshot":false})"},
      {"'m' AS id, 'user' AS role, 'x' AS content, 5 AS timestamp, 'null' AS attached_files, "
       "NULL AS source, NULL AS had_screenshot",
       R"({"id":"m","role":"user","content":"x","timestamp":5,"attachedFiles":null,"hadScreenshot":false})"},
      {"'m' AS id, 'user' AS role, 'x' AS content, NULL AS timestamp, NULL AS attached_files, "
       "NULL AS source, 0 AS had_screenshot",
       std::nullopt},
      {"'m' AS id, 'user' AS role, 'x' AS content, 5 AS timestamp, NULL AS attached_files, "
       "NULL AS source, 'yes' AS had_screenshot",
       std::nullopt},
      {"'m' AS id, 'user' AS role, 'x' AS content, 5 AS timestamp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    auto query = store.db().prepare(std::string("SELECT ") + c.columns);
    ASSERT_TRUE(query.has_value()) << query.error();
    // A literal SELECT yields one row, and step must land on it before its columns can be read.
    ASSERT_TRUE(query->step().has_value());
    auto message = records::map_message(*query);
    ASSERT_EQ(message.has_value(), c.written.has_value());
    if (c.written) {
      EXPECT_EQ(core::json::write(*message), *c.written);
    }
  }
}

TEST(records, summary_writes_every_key) {
  // Unlike a card, a summary writes its unset optional fields as null instead of leaving them out.
  records::ConversationSummaryIO s{.id = "c", .title = "t"};
  EXPECT_EQ(core::json::write(s),
            R"({"id":"c","title":"t","createdAt":0,"updatedAt":0,"summary":null,"resumeCount":0,)"
            R"("lastResumedAt":null,"meetingId":null,"messageCount":0,"firstMessageAt":null,)"
            R"("lastMessageAt":null})");
}

}  // namespace
