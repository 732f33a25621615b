// The call frame the tool bodies share: times, result shapes, the client, the
// scope gate with its audit entry, and reading a call's arguments into a
// parameter record.
#include "mcp_server/tools/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp_server/store/audit.h"

namespace mcp_frame_test {
namespace {

namespace tools = mcp_server::tools;
using nlohmann::json;

// Has static lifetime, so requests can point at it from any test in this file. Its id and scopes
// are checked again in the tests that use it.
const mcp_server::auth::AuthedClient reader{.id = "client-r",
                                            .name = "Reader",
                                            .scopes = {"meetings:read", "transcripts:read"},
                                            .user = "alice"};

// The fraction appears when the milliseconds within the second are not zero, and then has three
// digits: a remainder of 7 gives ".007", a remainder of 0 gives no fraction at all. An instant
// outside the calendar range gives JSON null instead of a text.
TEST(mcp_frame, time_text) {
  // The two ends of the integer type lie far outside the years a calendar date can hold, so both
  // have to come out as null, not as a wrapped year.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t unix_ms;
    json expected;
  };
  // Worked through for -1: it falls on the day before the epoch, 86'399'999 ms after that day's
  // midnight, hence 23:59:59.999. For -86'400'000 the day is the same but the time of day is 0, so
  // the text has no fraction.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1'796'292'000'000, "2026-12-03T10:00:00+00:00"},
      {1'796'292'000'250, "2026-12-03T10:00:00.250+00:00"},
      {1'796'292'000'007, "2026-12-03T10:00:00.007+00:00"},
      // Before the epoch the time of day still counts forward from midnight.
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {-86'400'000, "1969-12-31T00:00:00+00:00"},
      {-62'135'596'800'000, "0001-01-01T00:00:00+00:00"},
      // The first instant a calendar date holds, the last one, and one past it.
      {-1'096'193'779'200'000, "-32767-01-01T00:00:00+00:00"},
      {971'890'963'199'999, "32767-12-31T23:59:59.999+00:00"},
      {971'890'963'200'000, nullptr},
      {max, nullptr},
      {min, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_ms);
    EXPECT_EQ(tools::time_text(c.unix_ms), c.expected);
  }
}

// Checks the full wire form of each way to build a result. The text item is there in all of them,
// structuredContent comes from structured() alone, and isError is true for the three failure
// builders.
TEST(mcp_frame, result_shapes) {
  // Members are inserted out of order: the text comes out sorted all the same,
  // nested objects included.
  json object = json::object();
  object["zeta"] = 1;
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
  // this is an object with the keys "y" and "b", not an array of pairs.
  object["alpha"] = {{"y", true}, {"b", nullptr}};
  struct Case {
    const char* name;
    tools::ToolResult result;
    json expected;
  };
  // The extra brace level after "content" matters: it makes an array holding one object. With one
  // level fewer, the value would be the object itself.
  const Case cases[] = {
      {"structured",
       tools::structured(object),
       {{"content", {{{"type", "text"}, {"text", R"({"alpha":{"b":null,"y":true},"zeta":1})"}}}},
        {"isError", false},
        {"resultType", "complete"},
        {"structuredContent", object}}},
      {"json_result",
       tools::json_result(object),
       {{"content", {{{"type", "text"}, {"text", R"({"alpha":{"b":null,"y":true},"zeta":1})"}}}},
        {"isError", false},
        {"resultType", "complete"}}},
      {"json_result of a non-object",
       tools::json_result(json::array({1, "a"})),
       {{"content", {{{"type", "text"}, {"text", R"([1,"a"])"}}}},
        {"isError", false},
        {"resultType", "complete"}}},
      {"fail",
       tools::fail("not_found", "No meeting with that id."),
       {{"content",
         {{{"type", "text"},
           {"text", R"({"error":"not_found","message":"No meeting with that id."})"}}}},
        {"isError", true},
        {"resultType", "complete"}}},
      {"insufficient_scope",
       tools::insufficient_scope("live:read"),
       {{"content",
         {{{"type", "text"},
           {"text", R"({"error":"insufficient_scope","required":"live:read"})"}}}},
        {"isError", true},
        {"resultType", "complete"}}},
      {"argument_failure",
       tools::argument_failure("failed to deserialize parameters: x"),
       {{"content", {{{"type", "text"}, {"text", "failed to deserialize parameters: x"}}}},
        {"isError", true},
        {"resultType", "complete"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are JSON values, so the member order of the outer object plays no part. The
    // "text" member is a string and is compared exactly, which is where the sorted keys are
    // checked.
    EXPECT_EQ(c.result.to_json(), c.expected);
  }
  // The text of a structured result reads back as exactly its structuredContent.
  const json listed = tools::structured(object).to_json();
  // A client may read either the text or the structured member, so the two must carry the same
  // value. The text is a string holding JSON and has to be parsed before the comparison.
  EXPECT_EQ(json::parse(listed["content"][0]["text"].get<std::string>()),
            listed["structuredContent"]);
}

// The result holds either the client or the error a body can return as its answer. The error is
// the same one the core tools give for a null client.
TEST(mcp_frame, client_of_a_request) {
  const tools::App app{.version = "1.0.0"};
  const auto admitted = tools::client_of(tools::Request{.app = app, .client = &reader});
  // Stops the test before the dereferences below, which are not allowed on a result that holds an
  // error.
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->id, "client-r");
  EXPECT_EQ(admitted->scopes, reader.scopes);

  const auto missing = tools::client_of(tools::Request{.app = app, .client = nullptr});
  // The error may be read only when there is no value, so this check has to end the test if a
  // client came back.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            (tools::RpcError{.code = -32603, .message = "request was not authenticated"}));
}

// An empty return means the call may go on; otherwise the returned result is the answer to give.
// The required scopes are tried in the order passed, so a client holding neither is told about
// "meetings:read" alone. The order in which the client holds its scopes makes no difference, as
// the first two cases show.
TEST(mcp_frame, scope_gate_answers_the_first_missing_scope_and_records_it) {
  struct Case {
    std::vector<std::string> held;
    std::optional<std::string> refused;  // the scope named; none: admitted
  };
  const Case cases[] = {
      {{"meetings:read", "transcripts:read"}, std::nullopt},
      {{"transcripts:read", "meetings:read"}, std::nullopt},
      {{}, "meetings:read"},
      {{"transcripts:read"}, "meetings:read"},
      {{"meetings:read"}, "transcripts:read"},
      // Whole text, letter case counting.
      {{"Meetings:read", "transcripts:read"}, "meetings:read"},
      {{"meetings:read ", "transcripts:read"}, "meetings:read"},
      {{"meetings:rea", "transcripts:read"}, "meetings:read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held));
    (void)mcp_server::store::pending_audit().take_all();
    // The request's client carries a user as well as an id, and a refusal has to copy both into
    // the audit entry.
    const mcp_server::auth::AuthedClient client{
        .id = "client-g", .name = "G", .scopes = c.held, .user = "alice"};
    // The order of this list decides which scope a refusal names. Swapping the two would change
    // the expected text of the case with no scopes.
    const auto refused =
        tools::scope_gate(client, "search_meetings", {"meetings:read", "transcripts:read"},
                          std::chrono::steady_clock::now());
    const std::vector<mcp_server::store::AuditEntry> entries =
        mcp_server::store::pending_audit().take_all();
    // An admitted call leaves no audit entry at the gate. If the gate recorded successes too, a
    // body that records its own outcome would be counted twice.
    if (!c.refused.has_value()) {
      EXPECT_FALSE(refused.has_value());
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->to_json(), tools::insufficient_scope(*c.refused).to_json());
    // Asserted, not just expected, because the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].client_id, "client-g");
    EXPECT_EQ(entries[0].user, "alice");
    EXPECT_EQ(entries[0].tool, "search_meetings");
    EXPECT_EQ(entries[0].result, "insufficient_scope");
  }
}

// Two clocks are involved: the duration is measured from a steady clock instant, while the entry's
// time is wall clock milliseconds since the epoch. The checks on both are lower bounds, since some
// time passes between taking an instant and recording.
TEST(mcp_frame, record_measures_from_the_start_instant) {
  (void)mcp_server::store::pending_audit().take_all();
  // Has to be read before the record is made, so that the entry's time cannot be earlier than this
  // value.
  const auto before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // A start placed 1'500 ms in the past stands in for a slow call, so the test need not sleep. The
  // measured duration is 1'500 ms plus whatever the call itself takes.
  tools::record(reader, "get_meetings", "ok",
                std::chrono::steady_clock::now() - std::chrono::milliseconds(1'500));
  const auto entries = mcp_server::store::pending_audit().take_all();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].client_id, "client-r");
  EXPECT_EQ(entries[0].tool, "get_meetings");
  EXPECT_EQ(entries[0].result, "ok");
  EXPECT_GE(entries[0].duration_ms, 1'500);
  EXPECT_GE(entries[0].at, before_ms);
}

// The title is built from the client's name, not its id: "Claude" followed by the fixed suffix.
TEST(mcp_frame, notice_title) {
  const mcp_server::auth::AuthedClient client{.id = "c", .name = "Claude", .scopes = {}};
  EXPECT_EQ(tools::notice_title(client), "Claude (AI assistant)");
}

// A record with two required texts, as a file or folder tool takes them, and one
// with an optional count.
struct PathRecord {
  std::string mode_id;
  std::string path;
};
// The reader finds this function through its Tag argument, by argument-dependent lookup, so it has
// to stay in the same namespace as the record. The same holds for the two other records here.
constexpr auto json_record(core::json::Tag<PathRecord>) {
  using core::json::field;
  // With deny_unknown_fields off, a key without a field is skipped. That is why a misspelt key
  // such as "Mode_Id" is reported as the missing "mode_id" and not as an unknown key.
  return core::json::record<PathRecord>("PathRecord", {.deny_unknown_fields = false},
                                        field<&PathRecord::mode_id>("mode_id"),
                                        field<&PathRecord::path>("path"));
}

struct PageRecord {
  // For an optional field both a missing key and a null leave it empty, whereas null for a plain
  // text field is a type error.
  std::optional<std::string> since;
  // The unsigned type is what rules out -1; a fraction is refused as well, not rounded.
  std::optional<std::size_t> limit;
};
constexpr auto json_record(core::json::Tag<PageRecord>) {
  using core::json::field;
  return core::json::record<PageRecord>("PageRecord", {.deny_unknown_fields = false},
                                        field<&PageRecord::since>("since"),
                                        field<&PageRecord::limit>("limit"));
}

// A record whose declaration order differs from the byte order of its keys.
struct EventRecord {
  // Declared as title, start, end, while the keys sort as end, start, title. With both orders the
  // same, a test could not tell which one the reader follows.
  std::string title;
  std::string start;
  std::string end;
};
constexpr auto json_record(core::json::Tag<EventRecord>) {
  using core::json::field;
  // The fields are listed in the order in which a missing one is to be named, so moving "title"
  // from the front would change the expected messages below.
  return core::json::record<EventRecord>(
      "EventRecord", {.deny_unknown_fields = false}, field<&EventRecord::title>("title"),
      field<&EventRecord::start>("start"), field<&EventRecord::end>("end"));
}

// What the last body run was given; reset by each case.
std::optional<PathRecord> path_seen;
std::optional<PageRecord> page_seen;

// Copies the record, since the reference is good for the length of the call and the test looks at
// the values afterwards.
tools::Answer path_tool(const PathRecord& args, const tools::Request&) {
  path_seen = args;
  return tools::json_result("ran");
}

tools::Answer page_tool(const PageRecord& args, const tools::Request&) {
  page_seen = args;
  return tools::json_result("ran");
}

// Notes nothing, because the cases that use it all fail while the arguments are being read.
tools::Answer event_tool(const EventRecord&, const tools::Request&) {
  return tools::json_result("ran");
}

// Has no record parameter, which selects the form of tools::body for a tool that takes no
// arguments.
tools::Answer bare_tool(const tools::Request&) { return tools::json_result("ran"); }

// The failure text a call answers, or "" when the body ran.
std::string failure_of(const tools::Answer& answer) {
  // Throws when the answer is an RpcError, so a protocol error cannot pass for a body that ran.
  const auto& result = std::get<tools::ToolResult>(answer);
  if (!result.is_error) return "";
  EXPECT_FALSE(result.content.has_value());
  return result.text;
}

// Reading has two passes. The values present are checked first, in the byte order of their keys;
// missing fields are looked for after that. So {"path": 1} complains about the integer although
// "mode_id" is missing too.
TEST(mcp_frame, reading_arguments_into_a_record_with_two_texts) {
  struct Case {
    const char* name;
    json arguments;
    std::string failure;  // "" when the body runs
    // Compared just for the cases whose failure text is empty; the others leave it as an empty
    // record.
    PathRecord expected;
  };
  const std::string prefix = "failed to deserialize parameters: ";
  const Case cases[] = {
      {"both texts", {{"mode_id", "m1"}, {"path", "/home/a/x.md"}}, "", {"m1", "/home/a/x.md"}},
      {"an unknown key is ignored",
       {{"mode_id", "m1"}, {"path", "/p"}, {"extra", 7}},
       "",
       {"m1", "/p"}},
      {"empty texts are accepted", {{"mode_id", ""}, {"path", ""}}, "", {"", ""}},
      {"no arguments", nullptr, prefix + "missing field `mode_id`", {}},
      {"an empty object", json::object(), prefix + "missing field `mode_id`", {}},
      {"only the first field", {{"mode_id", "m1"}}, prefix + "missing field `path`", {}},
      {"a number for a text",
       {{"mode_id", "m1"}, {"path", 7}},
       prefix + "invalid type: integer `7`, expected a string",
       {}},
      {"the first key in byte order is reported first",
       {{"mode_id", true}, {"path", nullptr}},
       prefix + "invalid type: boolean `true`, expected a string",
       {}},
      {"an array for a text",
       {{"mode_id", "m1"}, {"path", json::array()}},
       prefix + "invalid type: sequence, expected a string",
       {}},
      {"an object for a text",
       {{"mode_id", "m1"}, {"path", json::object()}},
       prefix + "invalid type: map, expected a string",
       {}},
      {"a fraction for a text",
       {{"mode_id", "m1"}, {"path", 2.5}},
       prefix + "invalid type: floating point `2.5`, expected a string",
       {}},
      {"null for a required text",
       {{"mode_id", "m1"}, {"path", nullptr}},
       prefix + "invalid type: null, expected a string",
       {}},
      {"a key differing in letter case is unknown",
       {{"Mode_Id", "m1"}, {"path", "/p"}},
       prefix + "missing field `mode_id`",
       {}},
      // The wrong value stops the reading before the missing field is looked for.
      {"a wrong value before a missing field",
       {{"path", 1}},
       prefix + "invalid type: integer `1`, expected a string",
       {}},
  };
  const tools::App app{.version = "1.0.0"};
  // Wraps a function taking a record into one taking JSON. The wrapper reads the arguments and
  // answers a failure by itself, so the function sees complete records.
  const tools::ToolBody call = tools::body(&path_tool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, the record from an earlier successful case would still be set, and the
    // check that a refused call did not run the body would fail.
    path_seen.reset();
    const tools::Answer answer = call(c.arguments, tools::Request{.app = app, .client = &reader});
    EXPECT_EQ(failure_of(answer), c.failure);
    if (c.failure.empty()) {
      // Ends the test if the body did not run, before the empty optional would be dereferenced.
      ASSERT_TRUE(path_seen.has_value());
      EXPECT_EQ(path_seen->mode_id, c.expected.mode_id);
      EXPECT_EQ(path_seen->path, c.expected.path);
    } else {
      EXPECT_FALSE(path_seen.has_value());
    }
  }
}

// Traced for {"title": 1, "end": 2}: "end" is visited first, so its 2 is reported and the 1 is
// never reached. For {"title": 1, "start": "s"} the text "s" reads well, then the 1 is refused,
// and the missing "end" goes unmentioned.
TEST(mcp_frame, wrong_values_in_key_order_missing_fields_in_declaration_order) {
  struct Case {
    json arguments;
    std::string reason;
  };
  const Case cases[] = {
      // "end" sorts first, so its value is looked at first.
      {{{"title", 1}, {"end", 2}}, "invalid type: integer `2`, expected a string"},
      {{{"title", 1}, {"start", "s"}}, "invalid type: integer `1`, expected a string"},
      // "title" is declared first, so it is the one named missing.
      {json::object(), "missing field `title`"},
      {{{"end", "e"}, {"start", "s"}}, "missing field `title`"},
      {{{"title", "t"}}, "missing field `start`"},
  };
  const tools::App app{.version = "1.0.0"};
  const tools::ToolBody call = tools::body(&event_tool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // The null client does no harm: reading the arguments does not depend on it, and the failures
    // come before the body.
    EXPECT_EQ(failure_of(call(c.arguments, tools::Request{.app = app, .client = nullptr})),
              "failed to deserialize parameters: " + c.reason);
  }
}

// A given count must be a JSON integer of zero or more. The text "5" is refused, not converted,
// while 5 arrives as the count 5.
TEST(mcp_frame, reading_optional_fields_and_counts) {
  struct Case {
    const char* name;
    json arguments;
    // A flag instead of the full failure text: for a refused count the test fixes the common
    // prefix and leaves the reason after it open.
    bool runs;
    std::optional<std::string> since;
    std::optional<std::size_t> limit;
  };
  const Case cases[] = {
      {"no arguments", nullptr, true, std::nullopt, std::nullopt},
      {"null counts as absent",
       {{"since", nullptr}, {"limit", nullptr}},
       true,
       std::nullopt,
       std::nullopt},
      {"both given", {{"since", "2026-12-01"}, {"limit", 5}}, true, "2026-12-01", 5},
      {"a negative count", {{"limit", -1}}, false, std::nullopt, std::nullopt},
      {"a fractional count", {{"limit", 2.5}}, false, std::nullopt, std::nullopt},
      {"a text for a count", {{"limit", "5"}}, false, std::nullopt, std::nullopt},
  };
  const tools::App app{.version = "1.0.0"};
  const tools::ToolBody call = tools::body(&page_tool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_seen.reset();
    const tools::Answer answer = call(c.arguments, tools::Request{.app = app, .client = nullptr});
    const std::string failure = failure_of(answer);
    if (!c.runs) {
      EXPECT_TRUE(failure.starts_with("failed to deserialize parameters: ")) << failure;
      EXPECT_FALSE(page_seen.has_value());
      continue;
    }
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(page_seen.has_value());
    // Two empty optionals compare equal, so this also proves that absent and null fields arrive
    // empty.
    EXPECT_EQ(page_seen->since, c.since);
    EXPECT_EQ(page_seen->limit, c.limit);
  }
}

TEST(mcp_frame, a_tool_without_parameters_ignores_its_arguments) {
  const tools::App app{.version = "1.0.0"};
  const tools::ToolBody call = tools::body(&bare_tool);
  // The parentheses in json(nullptr) make a null value; with braces it would be an array holding
  // one null. The last item is an object with the key "anything" and an array as its value.
  for (const json& arguments : {json(nullptr), json::object(), json{{"anything", {1, 2}}}}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(failure_of(call(arguments, tools::Request{.app = app, .client = nullptr})), "");
  }
}

}  // namespace
}  // namespace mcp_frame_test
