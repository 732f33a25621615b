// get_meetings: the card list filtered by meeting time and title, paged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meetings_fixture.h"

namespace {

using meetings_test::card;
using meetings_test::Json;
using meetings_test::message;
using meetings_test::World;

using meetings_test::hour;
using meetings_test::march_first;

// Keeps the order of the answer, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> ids_of(const Json& answer) {
  std::vector<std::string> ids;
  for (const Json& row : answer.at("meetings")) ids.push_back(row.at("meeting_id"));
  return ids;
}

// Cards m0 (updated last) .. m{n-1}, all created at the same time.
void add_cards(World& world, int n) {
  // The update times fall by one second per card: of 23 cards, m0 is updated 23 s after
  // march_first and m22 1 s after. With no ties the order is fixed, and a card's number equals its
  // offset in the list.
  for (int i = 0; i < n; ++i) {
    world.add(card("m" + std::to_string(i), "Meeting " + std::to_string(i), march_first,
                   march_first + 1'000 * (n - i)));
  }
}

TEST(get_meetings, pages_the_list_newest_update_first) {
  World world;
  add_cards(world, 23);
  struct Case {
    Json args;
    std::size_t rows;
    std::string first;
    Json next_offset;
  };
  // The page size is 20 when omitted or null, and 0 is raised to 1. next_offset is the offset plus
  // the rows returned while cards remain, as in 5 + 5 = 10, and null once the end is reached:
  // offset 22 with one row makes 23, the total. An offset past the end gives an empty page, not an
  // error, and an unknown key is ignored.
  const Case cases[] = {
      {nullptr, 20, "m0", 20},
      {Json::object(), 20, "m0", 20},
      {{{"limit", 0}}, 1, "m0", 1},
      {{{"limit", 500}}, 23, "m0", nullptr},
      {{{"limit", 5}, {"offset", 5}}, 5, "m5", 10},
      {{{"offset", 20}}, 3, "m20", nullptr},
      {{{"offset", 22}, {"limit", 1}}, 1, "m22", nullptr},
      {{{"offset", 23}}, 0, "", nullptr},
      {{{"offset", 1000}}, 0, "", nullptr},
      {{{"limit", nullptr}, {"offset", nullptr}, {"extra", "ignored"}}, 20, "m0", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json answer = world.ok("get_meetings", c.args);
    // The total counts the whole list, whatever part of it the page shows, even when the page is
    // empty.
    EXPECT_EQ(answer.at("total"), 23);
    EXPECT_EQ(answer.at("next_offset"), c.next_offset);
    const auto ids = ids_of(answer);
    ASSERT_EQ(ids.size(), c.rows);
    // An empty page has no first id, and calling front() on an empty vector is undefined.
    if (!ids.empty()) {
      EXPECT_EQ(ids.front(), c.first);
    }
  }
}

TEST(get_meetings, row_shows_meeting_time_end_and_summary_flag) {
  World world;
  // Created at midnight, but the answer starts at 02:00:00.120 and ends at 03:00: the first and
  // last message give the times when there are messages.
  auto with_messages = card("talk", "Talk", march_first, march_first + 9 * hour);
  with_messages.summary = "## Decisions\n- ship";
  with_messages.messages = {
      {message("a", march_first + 2 * hour + 120), message("b", march_first + 3 * hour)}};
  world.add(with_messages);
  // Without messages the start is the creation time, 05:00, and the end is null.
  auto quiet = card("quiet", "Quiet", march_first + 5 * hour, march_first + 6 * hour);
  // A summary of nothing but white space counts as none.
  quiet.summary = " \n\t ";
  world.add(quiet);

  const Json answer = world.ok("get_meetings", nullptr);
  EXPECT_EQ(answer.at("meetings"), Json::parse(R"([
      {"ended_at":"2026-03-01T03:00:00+00:00","has_summary":true,"meeting_id":"talk",
       "started_at":"2026-03-01T02:00:00.120+00:00","title":"Talk"},
      {"ended_at":null,"has_summary":false,"meeting_id":"quiet",
       "started_at":"2026-03-01T05:00:00+00:00","title":"Quiet"}])"));
  // Keys come out in ascending byte order.
  const std::string text = answer.dump();
  // Comparing Json objects ignores the order of keys, so the order is checked on the text.
  EXPECT_LT(text.find("\"meetings\""), text.find("\"next_offset\""));
  EXPECT_LT(text.find("\"next_offset\""), text.find("\"total\""));
  EXPECT_LT(text.find("\"total\""), text.find("\"untrusted_content\""));
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_meetings:ok"});
}

TEST(get_meetings, filters_by_meeting_time_and_title) {
  World world;
  // Listed newest update first: late, exact, day_end, early, quiet, standup.
  auto add = [&](std::string id, std::string title, std::int64_t updated,
                 std::optional<std::int64_t> first_message, std::int64_t created = 0) {
    // Update times after every message time, so that they alone order the list.
    auto c = card(id, title, created == 0 ? march_first - 40 * hour : created,
                  march_first + 100 * hour + updated);
    // A card without a message is filtered by its creation time, which is why "quiet" is given
    // one.
    if (first_message) c.messages = {{message(id + "-msg", *first_message)}};
    world.add(c);
  };
  add("late", "Planning", 900, march_first + 24 * hour);                 // 2 March
  add("exact", "Budget review", 800, march_first + 8 * hour);            // the instant 08:00Z
  add("day_end", "Retro", 700, march_first + 24 * hour - 1);             // last ms of 1 March
  add("early", "Ops", 600, march_first - 1);                             // last ms of 28 February
  add("quiet", "Daily STANDUP", 500, std::nullopt, march_first + hour);  // created 1 March
  add("standup", "Daily standup", 400, march_first + 2 * hour);

  struct Case {
    Json args;
    std::vector<std::string> ids;
  };
  // `since` is inclusive and `until` exclusive, and a date means its first instant in UTC. With
  // until 2026-03-02, "late" at exactly midnight is out and "day_end", 1 ms earlier, is in.
  // 10:00+02:00 is 08:00Z, so "exact" passes as `since` and fails when the same instant is also
  // `until`. A reversed range is empty, not an error. Times are trimmed but titles are not: "
  // standup" matches the space after "Daily", while "standup " finds nothing. Time and title must
  // both match.
  const Case cases[] = {
      {{{"since", "2026-03-01"}, {"until", "2026-03-02"}},
       {"exact", "day_end", "quiet", "standup"}},
      {{{"since", " 2026-03-01 "}}, {"late", "exact", "day_end", "quiet", "standup"}},
      {{{"until", "2026-03-01"}}, {"early"}},
      {{{"since", "2026-03-01T10:00:00+02:00"}}, {"late", "exact", "day_end"}},
      {{{"since", "2026-03-01T10:00:00+02:00"}, {"until", "2026-03-01T08:00:00Z"}}, {}},
      {{{"since", "2026-03-02"}, {"until", "2026-03-01"}}, {}},
      {{{"title_contains", "STANDUP"}}, {"quiet", "standup"}},
      {{{"title_contains", "budget REV"}}, {"exact"}},
      {{{"title_contains", " standup"}}, {"quiet", "standup"}},
      {{{"title_contains", "standup "}}, {}},
      {{{"title_contains", ""}}, {"late", "exact", "day_end", "early", "quiet", "standup"}},
      {{{"title_contains", "daily"}, {"since", "2026-03-01T01:30:00Z"}}, {"standup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json answer = world.ok("get_meetings", c.args);
    EXPECT_EQ(ids_of(answer), c.ids);
    // With a filter the total counts the matching cards, not the whole list.
    EXPECT_EQ(answer.at("total"), c.ids.size());
  }
}

TEST(get_meetings, title_filter_lower_cases_beyond_ascii) {
  World world;
  world.add(card("greek", "ΣΥΝΑΝΤΗΣΗ ομάδας"));
  world.add(card("german", "Übergabe"));
  struct Case {
    const char* needle;
    std::vector<std::string> ids;
  };
  // Both sides are lower-cased, so capitals match small letters in either direction, in Greek and
  // with an umlaut. Accents are not removed: "uber" does not find "Übergabe".
  const Case cases[] = {
      {"συναντηση", {"greek"}}, {"ΟΜΆΔ", {"greek"}}, {"ÜBERGABE", {"german"}}, {"uber", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(ids_of(world.ok("get_meetings", {{"title_contains", c.needle}})), c.ids);
  }
}

TEST(get_meetings, refuses_unreadable_times_with_an_audit_entry) {
  // An empty time is refused, unlike an empty title, which matches everything. "2026-03-01T10:00"
  // is neither a plain date nor a full RFC 3339 time, as it lacks seconds and an offset. One
  // unreadable bound refuses the call even when the other is good.
  for (const Json& args :
       {Json{{"since", ""}}, Json{{"since", "yesterday"}}, Json{{"until", "2026-03-01T10:00"}},
        Json{{"since", "2026-03-01"}, {"until", "soon"}}}) {
    SCOPED_TRACE(args.dump());
    // A new World for each case, so the audit list holds just that case's entry.
    World world;
    const auto out = world.result("get_meetings", args);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.object,
              meetings_test::failure("invalid_params",
                                     "since / until must be YYYY-MM-DD or an RFC 3339 time."));
    EXPECT_EQ(world.audits(), std::vector<std::string>{"get_meetings:invalid_params"});
  }
}

TEST(get_meetings, unreadable_list_is_unavailable) {
  World world;
  // With a card stored, a list that could still be read would show it, so an empty answer cannot
  // hide the failure.
  world.add(card("m", "Meeting"));
  world.store.fake.sign_out();
  // Drops the connection kept for reading after the sign-out, so that the call has to open the
  // database again and fails.
  db::user_db::connection::invalidate_user_read_conn();
  const auto out = world.result("get_meetings", nullptr);
  EXPECT_TRUE(out.is_error);
  EXPECT_EQ(out.object, meetings_test::failure("unavailable", "Brisvale could not read meetings."));
  // The audit log records "error" where the caller is told "unavailable".
  EXPECT_EQ(world.audits(), std::vector<std::string>{"get_meetings:error"});
}

}  // namespace
