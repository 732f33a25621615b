// get_meeting_transcription: pages after a cursor, the byte cap, the card's
// snapshot for meetings without rows, and the speaker labels.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/user_db/speaker_links.h"
#include "mcp_server/meetings/transcript_page.h"
#include "meetings_fixture.h"

namespace {

using meetings_test::card;
using meetings_test::entry;
using meetings_test::Json;
using meetings_test::resume_divider;
using meetings_test::World;

// These tests fill a World with meetings built from cards, call get_meeting_transcription through
// it and compare the returned JSON page. A line's seq is its ordinal in the meeting and also
// serves as the cursor: passing the last seq as after_seq continues behind it. Some tests then
// overwrite the conversations.transcript column by SQL, so that the stored rows and the card's
// snapshot disagree and the answer shows which of them was read. Splitting a label from a text and
// turning it into a speaker name is checked separately, without a World.
std::vector<std::int64_t> seqs_of(const Json& page) {
  std::vector<std::int64_t> seqs;
  for (const Json& line : page.at("lines")) seqs.push_back(line.at("seq"));
  return seqs;
}

// A meeting with `n` lines "line <i>" at ordinals 0..n-1.
void add_lines(World& world, const std::string& id, int n, std::size_t text_bytes = 0) {
  auto c = card(id, "Lines");
  c.transcript = Json::array();
  for (int i = 0; i < n; ++i) {
    // A non-zero text_bytes gives every line exactly that many bytes, which keeps the sums in the
    // cap test exact.
    std::string text = text_bytes == 0 ? "line " + std::to_string(i) : std::string(text_bytes, 'x');
    c.transcript->push_back(entry(std::move(text), 1'000 + i));
  }
  world.add(c);
}

// Two steps are chained here: split_speaker cuts a leading bracket off the text, then
// speaker_label turns the label into a name. A label missing from `voices` is shown as it stands,
// so "[R7]" gives "R7", while a text without a valid label gives "unknown" and keeps every
// character.
TEST(transcript_page, split_speaker_and_label) {
  const std::map<std::string, std::string> voices = {{"R2", "Ana"}};
  struct Case {
    std::string text;
    std::string speaker;
    std::string rest;
  };
  // The cases mark the edges of a label: it starts at the first character, holds no space, is not
  // empty and has at most 24 characters. Whitespace after the bracket is dropped, including the
  // wide U+3000, but trailing whitespace stays. "Mic" becomes "user" only in that exact spelling,
  // and a second bracket remains part of the text.
  const Case cases[] = {
      {"[R2] Hello", "Ana", "Hello"},
      {"[R2]Hello", "Ana", "Hello"},
      {"[R2] \u3000 Hello ", "Ana", "Hello "},
      {"[R7] Hi", "R7", "Hi"},
      {"[Mic] Yes", "user", "Yes"},
      {"[mic] Yes", "mic", "Yes"},
      {"[R2]", "Ana", ""},
      {"No label", "unknown", "No label"},
      {" [R2] Late bracket", "unknown", " [R2] Late bracket"},
      {"", "unknown", ""},
      {"[R 2] Hi", "unknown", "[R 2] Hi"},
      {"[] Hi", "unknown", "[] Hi"},
      {"[R2 Hi", "unknown", "[R2 Hi"},
      {"[" + std::string(24, 'a') + "] Hi", std::string(24, 'a'), "Hi"},
      {"[" + std::string(25, 'a') + "] Hi", "unknown", "[" + std::string(25, 'a') + "] Hi"},
      {"[R2][R3] Hi", "Ana", "[R3] Hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto split = mcp_server::meetings::split_speaker(c.text);
    EXPECT_EQ(mcp_server::meetings::speaker_label(split.label, voices), c.speaker);
    EXPECT_EQ(split.text, c.rest);
  }
}

TEST(get_meeting_transcription, pages_after_the_cursor) {
  World world;
  add_lines(world, "m", 12);
  struct Case {
    Json args;
    std::vector<std::int64_t> seqs;
    bool has_more;
    // Null exactly when has_more is false, otherwise the seq of the last line on the page.
    Json next;
  };
  const Case cases[] = {
      {{{"meeting_id", "m"}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, nullptr},
      {{{"meeting_id", "m"}, {"after_seq", -7}, {"limit", 2}}, {0, 1}, true, 1},
      {{{"meeting_id", "m"}, {"after_seq", nullptr}, {"limit", 0}}, {0}, true, 0},
      {{{"meeting_id", "m"}, {"after_seq", 1}, {"limit", 3}}, {2, 3, 4}, true, 4},
      {{{"meeting_id", "m"}, {"after_seq", 8}, {"limit", 3}}, {9, 10, 11}, false, nullptr},
      {{{"meeting_id", "m"}, {"after_seq", 7}, {"limit", 3}}, {8, 9, 10}, true, 10},
      {{{"meeting_id", "m"}, {"after_seq", 11}}, {}, false, nullptr},
      {{{"meeting_id", "m"}, {"after_seq", 500}}, {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json page = world.ok("get_meeting_transcription", c.args);
    EXPECT_EQ(seqs_of(page), c.seqs);
    EXPECT_EQ(page.at("has_more"), c.has_more);
    EXPECT_EQ(page.at("next_after_seq"), c.next);
    EXPECT_EQ(page.at("meeting_id"), "m");
  }
}

TEST(get_meeting_transcription, line_limit_defaults_to_and_stops_at_500) {
  World world;
  // 1,203 lines make two full pages of 500 and a last one of 203.
  add_lines(world, "long", 1'203);
  for (const Json& limit : {Json(nullptr), Json(900), Json(500)}) {
    SCOPED_TRACE(limit.dump());
    const Json first =
        world.ok("get_meeting_transcription", {{"meeting_id", "long"}, {"limit", limit}});
    EXPECT_EQ(first.at("lines").size(), 500U);
    EXPECT_EQ(first.at("next_after_seq"), 499);
  }
  // Following next_after_seq reads every line once.
  std::vector<std::int64_t> seen;
  Json after = nullptr;
  // The cursor goes null, 499, 999, so three rounds are enough. The bound of ten ends the test
  // with a failure, not an endless loop, if the cursor ever stops advancing.
  for (int page = 0; page < 10; ++page) {
    const Json answer =
        world.ok("get_meeting_transcription", {{"meeting_id", "long"}, {"after_seq", after}});
    for (std::int64_t seq : seqs_of(answer)) seen.push_back(seq);
    if (!answer.at("has_more").get<bool>()) break;
    after = answer.at("next_after_seq");
  }
  // The size check comes first and stops the test; with it, seen[i] == i rules out gaps, repeats
  // and a wrong order between pages.
  ASSERT_EQ(seen.size(), 1'203U);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i));
}

TEST(get_meeting_transcription, page_stops_at_the_text_cap) {
  World world;
  // The 40 lines hold 40,000 bytes. 32 of them, 32,000 bytes, fit on a page and a 33rd would bring
  // it to 33,000, so the default line limit is not what ends this page. The remaining eight follow
  // on the second.
  add_lines(world, "kb", 40, 1'000);
  const Json first = world.ok("get_meeting_transcription", {{"meeting_id", "kb"}});
  EXPECT_EQ(first.at("lines").size(), 32U);
  EXPECT_EQ(first.at("has_more"), true);
  EXPECT_EQ(first.at("next_after_seq"), 31);
  const Json second =
      world.ok("get_meeting_transcription", {{"meeting_id", "kb"}, {"after_seq", 31}});
  EXPECT_EQ(second.at("lines").size(), 8U);
  EXPECT_EQ(second.at("has_more"), false);

  // Labels do not count toward the cap.
  auto labelled = card("labelled", "Labelled");
  labelled.transcript = Json::array();
  // 33 texts of 969 bytes are 31,977 bytes, below the 32,000 that fit above. Counting the five
  // bytes of "[R1] " as well would give 32,142.
  for (int i = 0; i < 33; ++i)
    labelled.transcript->push_back(entry("[R1] " + std::string(969, 'y'), i));
  world.add(labelled);
  EXPECT_EQ(world.ok("get_meeting_transcription", {{"meeting_id", "labelled"}}).at("lines").size(),
            33U);
}

TEST(get_meeting_transcription, an_oversized_first_line_is_still_served) {
  World world;
  auto alone = card("alone", "Alone");
  // One line of 40,000 bytes is larger than a whole page may be. Were it held back, the page would
  // be empty and a reader could never get past it.
  alone.transcript = Json::array({entry(std::string(40'000, 'z'), 1)});
  world.add(alone);
  auto followed = card("followed", "Followed");
  followed.transcript = Json::array({entry(std::string(40'000, 'z'), 1), entry("next", 2)});
  world.add(followed);

  const Json only = world.ok("get_meeting_transcription", {{"meeting_id", "alone"}});
  EXPECT_EQ(seqs_of(only), std::vector<std::int64_t>{0});
  EXPECT_EQ(only.at("has_more"), false);
  EXPECT_EQ(only.at("next_after_seq"), nullptr);
  // The cap still ends the page after the big line, so "next" waits behind cursor 0.
  const Json first = world.ok("get_meeting_transcription", {{"meeting_id", "followed"}});
  EXPECT_EQ(seqs_of(first), std::vector<std::int64_t>{0});
  EXPECT_EQ(first.at("has_more"), true);
  EXPECT_EQ(first.at("next_after_seq"), 0);
}

TEST(get_meeting_transcription, lines_carry_time_speaker_and_text) {
  World world;
  auto c = card("talk", "Talk");
  // The resume marker takes ordinal 1 but is not returned, hence the seqs 0, 2, 3 below.
  // Timestamps are milliseconds since 1970; the fraction appears only where it is not zero.
  c.transcript = Json::array({entry("[R2] Hello", 1'772'323'200'120), resume_divider(5),
                              entry("[Mic] Yes", 1'772'323'201'000), entry("plain", 0)});
  world.add(c);
  world.sql(
      "INSERT INTO speakers (id, name, embedding, created_at, updated_at) VALUES "
      "('s-ana', 'Ana', '[]', 1, 1)");
  auto db = world.store.open();
  // Ties the meeting's voice "R2" to the speaker row above. Without this link the first line would
  // name its speaker "R2" instead of "Ana".
  ASSERT_TRUE(db::user_db::speaker_links::record_claimed_cluster_speaker(db.connection, "talk",
                                                                         "s-ana", "R2", 1)
                  .has_value());

  const Json page = world.ok("get_meeting_transcription", {{"meeting_id", "talk"}});
  EXPECT_EQ(page.at("lines"), Json::parse(R"([
      {"at":"2026-03-01T00:00:00.120+00:00","seq":0,"speaker":"Ana","text":"Hello"},
      {"at":"2026-03-01T00:00:01+00:00","seq":2,"speaker":"user","text":"Yes"},
      {"at":"1970-01-01T00:00:00+00:00","seq":3,"speaker":"unknown","text":"plain"}])"));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_meeting_transcription:ok"});
}

TEST(get_meeting_transcription, meeting_without_rows_reads_the_card_snapshot) {
  World world;
  // Resume markers are rows too: this meeting never falls back to its snapshot.
  auto dividers = card("dividers", "Dividers");
  dividers.transcript = Json::array({resume_divider(1), resume_divider(2)});
  world.add(dividers);
  world.add(card("legacy", "Legacy"));
  world.add(card("empty", "Empty"));
  world.add(card("broken", "Broken"));
  world.add(card("object", "Object"));
  // Entries keep their array index as seq even when others are dropped: index 1 has no text and
  // index 6 is no object, so both are skipped. A timestamp that is a string, a fraction, too large
  // for a signed 64-bit integer or absent becomes time 0, and the line is kept. Unlike a marker
  // stored as a row, the marker at index 7 is returned, with an empty text.
  world.sql("UPDATE conversations SET transcript = ?2 WHERE id = ?1",
            {"legacy", R"([{"text":"[R9] first","timestamp":5000},{"timestamp":6000},)"
                       R"({"text":"third","timestamp":"7000"},{"text":"fourth","timestamp":1.5e3},)"
                       R"({"text":"fifth","timestamp":10000000000000000000},{"text":"sixth"},)"
                       R"("seventh",{"text":"","isResumeDivider":true,"timestamp":9000}])"});
  // One snapshot is not valid JSON and the other is valid but no array; both must read as a
  // meeting without lines, not as an error.
  world.sql("UPDATE conversations SET transcript = ?2 WHERE id = ?1", {"broken", "[{"});
  world.sql("UPDATE conversations SET transcript = ?2 WHERE id = ?1",
            {"object", R"({"text":"x"})"});

  const Json legacy = world.ok("get_meeting_transcription", {{"meeting_id", "legacy"}});
  EXPECT_EQ(legacy.at("lines"), Json::parse(R"([
      {"at":"1970-01-01T00:00:05+00:00","seq":0,"speaker":"R9","text":"first"},
      {"at":"1970-01-01T00:00:00+00:00","seq":2,"speaker":"unknown","text":"third"},
      {"at":"1970-01-01T00:00:00+00:00","seq":3,"speaker":"unknown","text":"fourth"},
      {"at":"1970-01-01T00:00:00+00:00","seq":4,"speaker":"unknown","text":"fifth"},
      {"at":"1970-01-01T00:00:00+00:00","seq":5,"speaker":"unknown","text":"sixth"},
      {"at":"1970-01-01T00:00:09+00:00","seq":7,"speaker":"unknown","text":""}])"));
  // Paging works on the snapshot as well: the line after 0 is 2, because the dropped index 1 does
  // not use up the limit.
  const Json after_first = world.ok("get_meeting_transcription",
                                    {{"meeting_id", "legacy"}, {"after_seq", 0}, {"limit", 1}});
  EXPECT_EQ(seqs_of(after_first), std::vector<std::int64_t>{2});
  EXPECT_EQ(after_first.at("has_more"), true);
  EXPECT_EQ(after_first.at("next_after_seq"), 2);

  for (const char* id : {"dividers", "empty", "broken", "object"}) {
    SCOPED_TRACE(id);
    const Json page = world.ok("get_meeting_transcription", {{"meeting_id", id}});
    EXPECT_EQ(page.at("lines"), Json::array());
    EXPECT_EQ(page.at("has_more"), false);
    EXPECT_EQ(page.at("next_after_seq"), nullptr);
  }
}

TEST(get_meeting_transcription, rows_win_over_the_snapshot_even_past_the_end) {
  World world;
  add_lines(world, "both", 2);
  // Only the snapshot is replaced; the two rows, seq 0 and 1, stay. After cursor 1 no row is left,
  // and the page must be empty: the fallback depends on the meeting having no rows at all, not on
  // this page finding none. Otherwise "c" and "d" would appear as seq 2 and 3.
  world.sql("UPDATE conversations SET transcript = ?2 WHERE id = ?1",
            {"both", R"([{"text":"a","timestamp":1},{"text":"b","timestamp":2},)"
                     R"({"text":"c","timestamp":3},{"text":"d","timestamp":4}])"});
  const Json page =
      world.ok("get_meeting_transcription", {{"meeting_id", "both"}, {"after_seq", 1}});
  EXPECT_EQ(page.at("lines"), Json::array());
  EXPECT_EQ(page.at("has_more"), false);
}

}  // namespace
