// Screening of the worker's model steps: the bounds of every member, the
// rebuilt body with the host's own members and tool catalogue, and the
// warm-up form.
#include "meeting_pi/transport/model_body.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "meeting_pi/transport/tools.h"

namespace {

using meeting_pi::transport::secured_model_body;
using nlohmann::json;

// Starts from an empty messages array, which passes on its own, so a refusal in a case built here
// comes from the extra members. An extra key that is already in the body replaces it. Called with
// {}, extra is JSON null, which has no items, and the bare body comes back.
json body_with(json extra) {
  json body{{"messages", json::array()}};
  for (auto& [key, value] : extra.items()) body[key] = value;
  return body;
}

// Keeps the order of the array, so comparing the result with a list checks the order of the tools
// as well as their names.
std::vector<std::string> names_of(const json& tools) {
  std::vector<std::string> names;
  for (const json& tool : tools) names.push_back(tool["function"]["name"]);
  return names;
}

// A message whose string content has `units` UTF-16 units, the last character
// above U+FFFF (two units).
json message_of_units(std::size_t units) {
  // Needs units of at least 2, since the unsigned subtraction would wrap below that. For 500,000
  // units it writes 499,998 letters and one emoji, which is 499,999 characters, 500,002 UTF-8
  // bytes and 500,000 UTF-16 units, so the three ways of counting give different results.
  std::string text(units - 2, 'a');
  text += "\xF0\x9F\x98\x80";  // U+1F600
  return json{{"role", "user"}, {"content", text}};
}

// `ascii` letters followed by `accents` two-byte characters.
std::string model_body_accents(std::size_t ascii, std::size_t accents) {
  std::string text(ascii, 'a');
  for (std::size_t i = 0; i < accents; ++i) text += "\xC3\xA9";
  return text;
}

TEST(meeting_pi_model_body, refusals_and_bounds) {
  // live selects a live meeting (true) or a general chat (false), which decides the actions that
  // are allowed. failure is compared as the whole message, so lengths and limits quoted in it are
  // checked too.
  struct Case {
    std::string name;
    json body;
    bool live;
    std::string failure;  // empty: passes
  };
  // Shared by max_tokens and deadline_ms: a wrong type and a value out of range give the same
  // message.
  const std::string numeric = "Meeting Pi numeric model option is invalid";
  // Limits are tested in pairs, the last accepted value next to the first refused one, such as
  // deadlines of 249 and 250 ms. The numeric options must also be integers in the JSON itself:
  // 4096.0 and 1e3 parse as floating point and are refused although their values are in range. A
  // null max_tokens is refused, not treated as absent.
  const std::vector<Case> cases = {
      {"not an object", json::array(), true, "Meeting Pi model body is invalid"},
      {"no messages", json::object(), true, "Meeting Pi model messages are invalid"},
      {"messages not an array", json{{"messages", "x"}}, true,
       "Meeting Pi model messages are invalid"},
      {"message not an object", json{{"messages", {1}}}, true,
       "Meeting Pi model message is invalid"},
      {"content an object", json{{"messages", {{{"content", json::object()}}}}}, true,
       "Meeting Pi model content is invalid"},
      {"content a number", json{{"messages", {{{"content", 3}}}}}, true,
       "Meeting Pi model content is invalid"},
      {"empty messages", body_with({}), true, ""},
      {"system at limit", body_with({{"system", std::string(589'824, 's')}}), true, ""},
      {"system over limit", body_with({{"system", std::string(589'825, 's')}}), true,
       "Meeting Pi system prompt is too long (589825 bytes, limit 589824)"},
      {"system a number", body_with({{"system", 5}}), true, "Meeting Pi system prompt is invalid"},
      // 150 characters, 201 bytes: measured in bytes.
      {"user name multi-byte over limit", body_with({{"user_name", model_body_accents(99, 51)}}),
       true, "Meeting Pi user name is too long (201 bytes, limit 200)"},
      {"user name a number", body_with({{"user_name", 42}}), true,
       "Meeting Pi user name is invalid"},
      {"account name at limit", body_with({{"account_name", std::string(200, 'n')}}), true, ""},
      {"instruction over limit", body_with({{"user_instruction", std::string(2'001, 'i')}}), true,
       "Meeting Pi user instruction is too long (2001 bytes, limit 2000)"},
      {"recap in a live meeting", body_with({{"action", "recap"}}), true, ""},
      {"recap in a general chat", body_with({{"action", "recap"}}), false,
       "Meeting Pi action is invalid"},
      {"assist in a general chat", body_with({{"action", "assist"}}), false, ""},
      {"unknown action", body_with({{"action", "Assist"}}), true, "Meeting Pi action is invalid"},
      {"action a number", body_with({{"action", 1}}), true, "Meeting Pi action is invalid"},
      {"language empty", body_with({{"output_language", ""}}), true,
       "Meeting Pi output language is invalid"},
      {"language 32 bytes", body_with({{"output_language", std::string(32, 'l')}}), true, ""},
      {"language 33 bytes", body_with({{"output_language", std::string(33, 'l')}}), true,
       "Meeting Pi output language is invalid"},
      {"language with a tab", body_with({{"output_language", "en\tGB"}}), true,
       "Meeting Pi output language is invalid"},
      {"language with U+0085", body_with({{"output_language", "en\xC2\x85"}}), true,
       "Meeting Pi output language is invalid"},
      {"max_tokens 0", body_with({{"max_tokens", 0}}), true, numeric},
      {"max_tokens 4097", body_with({{"max_tokens", 4097}}), true, numeric},
      {"max_tokens 4096.0", body_with({{"max_tokens", json::parse("4096.0")}}), true, numeric},
      {"max_tokens 1e3", body_with({{"max_tokens", json::parse("1e3")}}), true, numeric},
      {"max_tokens -1", body_with({{"max_tokens", -1}}), true, numeric},
      {"max_tokens null", body_with({{"max_tokens", nullptr}}), true, numeric},
      {"max_tokens 4096", body_with({{"max_tokens", 4096}}), true, ""},
      {"deadline 249", body_with({{"deadline_ms", 249}}), true, numeric},
      {"deadline 250", body_with({{"deadline_ms", 250}}), true, ""},
      {"deadline 120000", body_with({{"deadline_ms", 120'000}}), true, ""},
      {"deadline 120001", body_with({{"deadline_ms", 120'001}}), true, numeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = secured_model_body(c.body, c.live, "meeting:scope", std::nullopt);
    if (c.failure.empty()) {
      EXPECT_TRUE(got.has_value()) << (got ? "" : got.error());
    } else {
      // ASSERT rather than EXPECT, because error() may not be called on a result that holds a
      // value. A wrongly accepted body therefore ends the whole test, and the cases after it do
      // not run.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.failure);
    }
  }
}

TEST(meeting_pi_model_body, context_total_counts_utf16_units) {
  const std::string too_large = "Meeting Pi model context is too large";
  // 2,500,000 units with a non-BMP character at the end pass; one more fails.
  auto exact = secured_model_body(json{{"messages", {message_of_units(2'500'000)}}}, true, "s",
                                  std::nullopt);
  // The streamed error() is evaluated only when the assertion fails, which is just when an error
  // exists.
  ASSERT_TRUE(exact.has_value()) << exact.error();
  // This text has 2,499,999 letters and one emoji, so it is 2,500,000 characters but 2,500,001
  // units. A count of characters would let it pass, while a count of bytes would already have
  // refused the text before it, which is 2,500,002 bytes long.
  auto over = secured_model_body(json{{"messages", {message_of_units(2'500'001)}}}, true, "s",
                                 std::nullopt);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), too_large);
  // Split across messages, text parts and tool-call arguments; other parts
  // count nothing but are forwarded.
  json parts = json::array({{{"type", "text"}, {"text", std::string(1'000'000, 'p')}},
                            {{"type", "image_url"}, {"image_url", {{"url", "data:x"}}}},
                            {{"type", "text"}, {"text", 7}}});
  // The second call has a string where the function object belongs. It adds nothing to the total
  // and does not cause a refusal.
  json calls = json::array(
      {{{"function", {{"arguments", std::string(1'000'000, 'a')}}}}, {{"function", "x"}}});
  // The total lands exactly on the limit: 1,000,000 units in the text part, 1,000,000 in the
  // tool-call arguments and 500,000 in the last message. The image part, the numeric text and the
  // null content add nothing.
  json messages = json::array({{{"content", parts}},
                               {{"content", nullptr}, {"tool_calls", calls}},
                               message_of_units(500'000)});
  auto split = secured_model_body(json{{"messages", messages}}, true, "s", std::nullopt);
  ASSERT_TRUE(split.has_value()) << split.error();
  // Messages go on unchanged, including the odd parts that were not counted.
  EXPECT_EQ((*split)["messages"], messages);
  // One more unit in the last message alone makes 2,500,001, which shows that the limit holds for
  // the sum and not for each message.
  messages[2] = message_of_units(500'001);
  auto split_over = secured_model_body(json{{"messages", messages}}, true, "s", std::nullopt);
  ASSERT_FALSE(split_over.has_value());
  EXPECT_EQ(split_over.error(), too_large);
}

TEST(meeting_pi_model_body, tool_selection) {
  // The optional separates a body without the tools member from one where it is JSON null: the
  // first gets the default tools, the second gets none.
  struct Case {
    std::string name;
    std::optional<json> tools;  // none: member absent
    std::vector<std::string> offered;
  };
  const auto named = [](std::vector<std::string> names) {
    json tools = json::array();
    for (const auto& n : names)
      tools.push_back({{"type", "function"}, {"function", {{"name", n}}}});
    return tools;
  };
  // The offered order does not follow the request: codemode before find comes back as find before
  // codemode. Names match by exact case, so Read is dropped, and the repeated ls is offered once.
  // Values that are not arrays, and elements without a usable name, select nothing but are not
  // refused.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, {"read", "grep", "ls"}},
      {"null", json(nullptr), {}},
      {"empty", json::array(), {}},
      {"a string", json("read"), {}},
      {"codemode and find", named({"codemode", "find"}), {"find", "codemode"}},
      {"duplicates and unknown", named({"ls", "web", "ls", "Read"}), {"ls"}},
      {"elements without a name", json::array({1, {{"function", {{"name", 3}}}}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json body = body_with({});
    if (c.tools) body["tools"] = *c.tools;
    auto got = secured_model_body(body, true, "s", std::nullopt);
    ASSERT_TRUE(got.has_value());
    // The member is an array even when the request had none or sent a string, and names_of depends
    // on that to walk it.
    ASSERT_TRUE((*got)["tools"].is_array());
    EXPECT_EQ(names_of((*got)["tools"]), c.offered);
  }
  // A worker-written definition never leaves the host: the catalogue's does.
  json body =
      body_with({{"tools",
                  {{{"type", "function"},
                    {"function", {{"name", "read"}, {"description", "mine"}, {"x", 1}}}}}}});
  auto got = secured_model_body(body, true, "s", std::nullopt);
  ASSERT_TRUE(got.has_value());
  // Compares the whole definition, so neither the worker's description nor its extra x member may
  // survive. The name merely selects the catalogue entry.
  EXPECT_EQ((*got)["tools"][0], meeting_pi::transport::workspace_file_tools()[0]);
}

TEST(meeting_pi_model_body, rebuilt_body_has_host_members_and_only_known_ones) {
  // Mixes members that are kept, members the host overrides and members that are left out. A null
  // user_name counts as absent instead of being refused like the number in the refusals table.
  json body{{"messages", {{{"role", "user"}, {"content", "hi"}}}},
            {"system", "sys"},
            {"action", "followup"},
            {"user_name", nullptr},
            {"compaction", "yes"},
            {"require_tool", false},
            {"agentic", true},
            {"setup", true},
            {"model", "pick-me"},
            {"stream", false},
            {"request_id", "worker-id"}};
  auto first = secured_model_body(body, true, "meeting:abc", std::string(64, 'f'));
  auto second = secured_model_body(body, true, "meeting:abc", std::nullopt);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  const json& b = *first;
  EXPECT_EQ(b["messages"], body["messages"]);
  // The body sets neither max_tokens nor deadline_ms, so these are the defaults. The token default
  // equals the largest value a worker may ask for, while the deadline default lies well below its
  // maximum of 120,000.
  EXPECT_EQ(b["max_tokens"], 4096);
  EXPECT_EQ(b["deadline_ms"], 30000);
  EXPECT_EQ(b["reasoning_effort"], "none");
  EXPECT_EQ(b["context_kind"], "live_meeting");
  EXPECT_EQ(b["session_scope"], "meeting:abc");
  EXPECT_EQ(b["meeting_pi_session"], true);
  // The worker asked for stream false, but the host's value wins.
  EXPECT_EQ(b["stream"], true);
  EXPECT_EQ(b["system"], "sys");
  EXPECT_EQ(b["action"], "followup");
  EXPECT_EQ(b["continuation_token"], std::string(64, 'f'));
  EXPECT_EQ(b["agentic"], true);
  EXPECT_EQ(b["setup"], true);
  // Covers three reasons for absence: values that do not switch anything on (null, the string yes,
  // false), a member the host does not pass on (model), and optional members that were not sent.
  // The last kind is left out, not filled in with null.
  for (const char* absent : {"user_name", "compaction", "require_tool", "model", "no_tools",
                             "user_instruction", "account_name", "output_language"}) {
    EXPECT_FALSE(b.contains(absent)) << absent;
  }
  // The worker's id is replaced by a new one of 36 characters, the length of a UUID in text form.
  // Screening the same body twice gives two different ids.
  EXPECT_NE(b["request_id"], "worker-id");
  EXPECT_EQ(b["request_id"].get<std::string>().size(), 36u);
  EXPECT_NE((*second)["request_id"], b["request_id"]);
  EXPECT_FALSE(second->contains("continuation_token"));
  json general = body;
  // The action is changed to assist, which the refusals table shows to be accepted in a general
  // chat.
  general["action"] = "assist";
  auto chat = secured_model_body(general, false, "general:abc", std::nullopt);
  ASSERT_TRUE(chat.has_value());
  EXPECT_EQ((*chat)["context_kind"], "general");
  json compacting = body;
  compacting["compaction"] = true;
  // The same member is kept when it is a real boolean true, unlike the string yes above.
  EXPECT_EQ((*secured_model_body(compacting, true, "s", std::nullopt))["compaction"], true);
}

TEST(meeting_pi_model_body, warm_up_form) {
  // Sets nearly every optional member, so the checks below show what the warm-up form strips and
  // not just what was missing from the start.
  json body{{"messages", json::array()}, {"system", "s"},         {"action", "recap"},
            {"user_instruction", "u"},   {"user_name", "n"},      {"account_name", "a"},
            {"output_language", "en"},   {"require_tool", true},  {"no_tools", true},
            {"compaction", true},        {"setup", true},         {"agentic", true},
            {"max_tokens", 100},         {"tools", json::array()}};
  auto secured = secured_model_body(body, true, "s", std::nullopt);
  ASSERT_TRUE(secured.has_value());
  const json warm = meeting_pi::transport::warm_up_body(*secured);
  for (const char* gone :
       {"action", "user_instruction", "user_name", "account_name", "output_language",
        "require_tool", "no_tools", "compaction", "continuation_token", "setup"}) {
    EXPECT_FALSE(warm.contains(gone)) << gone;
  }
  // The 100 tokens asked for give way to 16.
  EXPECT_EQ(warm["max_tokens"], 16);
  EXPECT_EQ(warm["warm"], true);
  EXPECT_EQ(warm["agentic"], true);
  EXPECT_EQ(warm["system"], "s");
  // The warm-up form keeps the id of the body it was made from and does not draw a new one.
  EXPECT_EQ(warm["request_id"], (*secured)["request_id"]);
}

TEST(meeting_pi_model_body, serialized_size_limit) {
  using meeting_pi::transport::enforce_serialized_limit;
  // {"t":"…"} is 8 bytes around the string.
  const std::size_t limit = meeting_pi::transport::max_backend_request_bytes;
  // With the 8 bytes of framing this comes to exactly the limit and passes; the next string, one
  // byte longer, is refused. The limit is thus on the serialized bytes, not on the text.
  EXPECT_TRUE(enforce_serialized_limit(json{{"t", std::string(limit - 8, 'x')}}).has_value());
  auto over = enforce_serialized_limit(json{{"t", std::string(limit - 7, 'x')}});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Meeting Pi backend request is too large");
  // Text that cannot be encoded (invalid UTF-8) is refused the same way.
  EXPECT_EQ(enforce_serialized_limit(json{{"t", std::string("\xFF")}}).error(),
            "Meeting Pi backend request is too large");
  // A screened body whose image parts push it over the limit is refused.
  json big_part{{"type", "image_url"}, {"image_url", {{"url", std::string(limit, 'i')}}}};
  // Image parts add nothing to the context total, so this body passes that check, and the size of
  // the serialized request is what stops it. The URL alone fills the limit before any framing is
  // added.
  auto screened =
      secured_model_body(json{{"messages", {{{"content", {big_part}}}}}}, true, "s", std::nullopt);
  ASSERT_FALSE(screened.has_value());
  EXPECT_EQ(screened.error(), "Meeting Pi backend request is too large");
}

}  // namespace
