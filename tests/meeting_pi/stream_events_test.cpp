// The agent-step stream: cutting event blocks out of pieces however they are
// split, reading a block's data lines, and screening each event into the shape
// the worker receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "meeting_pi/transport/events.h"
#include "meeting_pi/transport/sse.h"

namespace {

using meeting_pi::transport::SseBuffer;
using nlohmann::json;

// Every block the buffer yields when `stream` arrives in pieces of the given
// sizes (cycled).
std::vector<std::string> stream_blocks(const std::string& stream, std::size_t first_piece) {
  SseBuffer buffer;
  std::vector<std::string> blocks;
  std::size_t at = 0;
  std::size_t size = first_piece;
  while (at < stream.size()) {
    const std::size_t n = std::min(size, stream.size() - at);
    // EXPECT is used because an ASSERT macro needs a function returning void.
    EXPECT_TRUE(buffer.append(std::string_view(stream).substr(at, n)).has_value());
    at += n;
    while (auto block = buffer.take()) blocks.push_back(*block);
    // With 10 bytes and a first piece of 3, the pieces are 3 and 7: size becomes 10, and std::min
    // trims it to what is left. A first piece equal to the stream's size sends everything at once.
    size = size == first_piece ? stream.size() : first_piece;  // one cut, then the rest
  }
  return blocks;
}

// The single cut visits every position, so it also falls between the two bytes of the accented
// letter, between a CR and its LF, and inside the blank line that ends a block. The expected
// blocks are the same for each cut: the text comes back unchanged without its closing blank line,
// and comment blocks and [DONE] count as blocks too, since interpreting them is left to the
// parsing step.
TEST(meeting_pi_sse, blocks_survive_a_split_at_every_byte) {
  const std::string lf =
      "event: message\ndata: {\"type\":\"text_delta\",\"delta\":\"h\xC3\xA9\"}\n\n"
      ": comment\n\ndata: {\"type\":\"done\",\n"
      "data: \"finish_reason\":\"stop\"}\n\n";
  const std::string crlf =
      "event: message\r\ndata:  {\"type\":\"text_delta\",\"delta\":\"x\"}\r\n\r\n"
      "data: [DONE]\r\n\r\n";
  const std::vector<std::string> lf_blocks = {
      "event: message\ndata: {\"type\":\"text_delta\",\"delta\":\"h\xC3\xA9\"}", ": comment",
      "data: {\"type\":\"done\",\ndata: \"finish_reason\":\"stop\"}"};
  const std::vector<std::string> crlf_blocks = {
      "event: message\r\ndata:  {\"type\":\"text_delta\",\"delta\":\"x\"}", "data: [DONE]"};
  for (std::size_t cut = 1; cut <= lf.size(); ++cut) {
    EXPECT_EQ(stream_blocks(lf, cut), lf_blocks) << "cut at " << cut;
  }
  for (std::size_t cut = 1; cut <= crlf.size(); ++cut) {
    EXPECT_EQ(stream_blocks(crlf, cut), crlf_blocks) << "cut at " << cut;
  }
  // One byte at a time throughout.
  SseBuffer bytewise;
  std::vector<std::string> got;
  for (const char c : lf) {
    ASSERT_TRUE(bytewise.append(std::string_view(&c, 1)).has_value());
    while (auto block = bytewise.take()) got.push_back(*block);
  }
  EXPECT_EQ(got, lf_blocks);
  // The stream ends with a blank line, so nothing may remain once the last block is taken.
  EXPECT_EQ(bytewise.pending(), 0u);
}

TEST(meeting_pi_sse, mixed_line_ends_and_leftovers) {
  SseBuffer buffer;
  // LF CR LF is no blank line; CR LF LF is (the two line feeds meet).
  ASSERT_TRUE(buffer.append("data: 1\n\r\ndata: 2\r\n\ndata: 3").has_value());
  // The cut removes just the two line feeds, so the CR in front of them stays at the end of the
  // block. Readers of data lines therefore have to cope with a trailing CR.
  EXPECT_EQ(buffer.take(), std::optional<std::string>("data: 1\n\r\ndata: 2\r"));
  // The tail has no blank line yet, so it is held back rather than returned as a partial block:
  // "data: 3" is the 7 pending bytes.
  EXPECT_EQ(buffer.take(), std::nullopt);
  EXPECT_EQ(buffer.pending(), 7u);
}

// The limit itself is allowed: limit - 1 bytes plus one more fit, and the next byte is refused.
// The input holds no line feed, so no block could be taken to make room.
TEST(meeting_pi_sse, buffer_is_bounded_at_32_mib) {
  SseBuffer buffer;
  const std::size_t limit = meeting_pi::transport::max_event_buffer_bytes;
  ASSERT_TRUE(buffer.append(std::string(limit - 1, 'x')).has_value());
  ASSERT_TRUE(buffer.append("y").has_value());
  auto over = buffer.append("z");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Meeting Pi backend event is too large");
}

TEST(meeting_pi_sse, data_lines_and_parsing) {
  using meeting_pi::transport::data_values;
  using meeting_pi::transport::parse_sse_event;
  struct Case {
    std::string block;
    std::vector<std::string> values;
  };
  // A data line must start with lowercase "data:" in its first column; an indented, capitalised or
  // colonless line gives no value. Leading whitespace of the value is stripped, including a tab
  // and the three-byte ideographic space, and so are trailing CRs, but a trailing ordinary space
  // stays. A bare "data:" gives one empty value, which differs from giving none.
  const std::vector<Case> cases = {
      {"event: x\r\ndata:  {\"a\":1}\r", {"{\"a\":1}"}},
      {" data: indented", {}},
      {"data", {}},
      {"Data: upper", {}},
      {"data:\t\xE3\x80\x80value \r\r", {"value "}},
      {"data: a\ndata: b", {"a", "b"}},
      {"data:", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::vector<std::string> got;
    for (auto v : data_values(c.block)) got.emplace_back(v);
    EXPECT_EQ(got, c.values);
  }
  // Neither line is valid JSON alone, so the values have to be joined before parsing. The
  // dereference opens the Result; inside is an optional, so "no event" is a success and not an
  // error.
  EXPECT_EQ(*parse_sse_event("data: {\"a\":\ndata: 1}"), json({{"a", 1}}));
  EXPECT_EQ(*parse_sse_event("data: [DONE]"), std::nullopt);
  EXPECT_EQ(*parse_sse_event(": keep-alive"), std::nullopt);
  EXPECT_EQ(parse_sse_event("data: {oops}").error(),
            "Meeting Pi backend returned an invalid event");
  // Bad UTF-8 has its own message, distinct from the one for malformed JSON.
  EXPECT_EQ(parse_sse_event("data: \"\xFF\"").error(), "Meeting Pi backend returned invalid UTF-8");
}

// A forwarded event is compared whole, so a field that should have been dropped, such as "z"
// below, fails the case just as a missing one does.
TEST(meeting_pi_events, screening_table) {
  using meeting_pi::transport::sanitize_model_event;
  struct Case {
    std::string name;
    json event;
    std::optional<json> forwarded;  // none: refused with `failure`
    std::string failure;
  };
  // Expected when "done" carries no usage: the four counters are filled in with zeros.
  const json zeros{
      {"input_tokens", 0}, {"output_tokens", 0}, {"cached_tokens", 0}, {"cache_write_tokens", 0}};
  // The titles are integers, not strings, so the expected sources below carry a url alone. Entries
  // 8 and 9 fall to the limit of eight.
  json ten_sources = json::array();
  for (int i = 0; i < 10; ++i) {
    ten_sources.push_back({{"url", "https://e.test/" + std::to_string(i)}, {"title", i}});
  }
  json eight_kept = json::array();
  for (int i = 0; i < 8; ++i)
    eight_kept.push_back({{"url", "https://e.test/" + std::to_string(i)}});
  // The 20,000-byte pair shows that the argument limit depends on the tool. Control characters are
  // removed from a web search id, and a query made of nothing else is left out; the id literal is
  // split so that the digit 1 is not read as part of the hex escape. Usage of 20,000,000 is capped
  // at 10,000,000, while negative, fractional and absent counters become 0. The error message
  // loses its line breaks before it is cut: "ab" plus 998 letters makes 1,000, where cutting first
  // would leave 996.
  const std::vector<Case> cases = {
      {"no type", json{{"delta", "x"}}, std::nullopt, "Meeting Pi protocol type is invalid"},
      {"unknown type", json{{"type", "ping"}}, std::nullopt,
       "Meeting Pi backend returned an unsupported event"},
      {"text with phase", json{{"type", "text_delta"}, {"delta", "a"}, {"phase", "commentary"}},
       json{{"type", "text_delta"}, {"delta", "a"}, {"phase", "commentary"}}, ""},
      {"text with odd phase",
       json{{"type", "text_delta"}, {"delta", "a"}, {"phase", "x"}, {"z", 1}},
       json{{"type", "text_delta"}, {"delta", "a"}}, ""},
      {"text too long", json{{"type", "text_delta"}, {"delta", std::string(64'001, 'd')}},
       std::nullopt, "Meeting Pi backend text is invalid"},
      {"text missing", json{{"type", "text_delta"}}, std::nullopt,
       "Meeting Pi backend text is invalid"},
      {"codemode with 20,000 bytes",
       json{{"type", "tool_call"},
            {"id", "c:1"},
            {"name", "codemode"},
            {"arguments", std::string(20'000, 'a')}},
       json{{"type", "tool_call"},
            {"id", "c:1"},
            {"name", "codemode"},
            {"arguments", std::string(20'000, 'a')}},
       ""},
      {"read with 20,000 bytes",
       json{{"type", "tool_call"},
            {"id", "c1"},
            {"name", "read"},
            {"arguments", std::string(20'000, 'a')}},
       std::nullopt, "Meeting Pi backend tool arguments are invalid"},
      {"tool id with a slash",
       json{{"type", "tool_call"}, {"id", "c/1"}, {"name", "read"}, {"arguments", "{}"}},
       std::nullopt, "Meeting Pi backend tool id is invalid"},
      {"tool unknown",
       json{{"type", "tool_call"}, {"id", "c1"}, {"name", "shell"}, {"arguments", "{}"}},
       std::nullopt, "Meeting Pi backend tool is invalid"},
      {"web search keeps eight",
       json{{"type", "web_search"},
            {"id",
             "w\x01"
             "1"},
            {"status", "sources"},
            {"sources", ten_sources},
            {"query", "\x02\x03"}},
       json{{"type", "web_search"}, {"id", "w1"}, {"status", "sources"}, {"sources", eight_kept}},
       ""},
      {"web search id of control characters",
       json{{"type", "web_search"}, {"id", "\x01\x02"}, {"status", "done"}}, std::nullopt,
       "Meeting Pi web search event is invalid"},
      {"web search bad status", json{{"type", "web_search"}, {"id", "w"}, {"status", "x"}},
       std::nullopt, "Meeting Pi web search event is invalid"},
      {"done without usage", json{{"type", "done"}, {"finish_reason", "stop"}},
       json{{"type", "done"}, {"finish_reason", "stop"}, {"usage", zeros}}, ""},
      {"done with odd usage",
       json{{"type", "done"},
            {"finish_reason", "length"},
            {"usage",
             {{"input_tokens", 20'000'000}, {"output_tokens", -3}, {"cached_tokens", 2.5}}}},
       json{{"type", "done"},
            {"finish_reason", "length"},
            {"usage",
             {{"input_tokens", 10'000'000},
              {"output_tokens", 0},
              {"cached_tokens", 0},
              {"cache_write_tokens", 0}}}},
       ""},
      {"done bad reason", json{{"type", "done"}, {"finish_reason", "end"}}, std::nullopt,
       "Meeting Pi finish reason is invalid"},
      {"error cut to one line",
       json{{"type", "error"}, {"message", "a\nb\r" + std::string(5'000, 'e')}},
       json{{"type", "error"}, {"message", "ab" + std::string(998, 'e')}}, ""},
      {"error without message", json{{"type", "error"}}, std::nullopt,
       "Meeting Pi backend error is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = sanitize_model_event(c.event);
    if (c.forwarded) {
      // The ASSERT guards the dereference below, and it leaves the whole test, so a wrong kind of
      // outcome also skips the remaining cases. A mere mismatch in content lets them run.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.forwarded);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.failure);
    }
  }
}

TEST(meeting_pi_events, search_sources) {
  using meeting_pi::transport::search_source_entry;
  // The title is 100 + 1 + 149 = 250 characters. The tab is removed before the cut to 200, which
  // leaves 100 of each letter; cutting first would leave 99 of the second.
  const std::string tabbed = std::string(100, 't') + "\t" + std::string(149, 'u');
  EXPECT_EQ(
      search_source_entry({{"url", "HTTPS://E.test"}, {"title", tabbed}}),
      json({{"url", "HTTPS://E.test"}, {"title", std::string(100, 't') + std::string(100, 'u')}}));
  // Just the scheme prefix is required, so a URL with no host passes, and a missing title adds no
  // title field.
  EXPECT_EQ(search_source_entry({{"url", "http://"}}), json({{"url", "http://"}}));
  EXPECT_EQ(search_source_entry({{"url", "https://" + std::string(492, 'x')}}).has_value(), true);
  EXPECT_EQ(search_source_entry({{"url", "https://" + std::string(493, 'x')}}), std::nullopt);
  EXPECT_EQ(search_source_entry({{"url", "ftp://e.test"}}), std::nullopt);
  // The URL is not trimmed, so a leading space hides the scheme.
  EXPECT_EQ(search_source_entry({{"url", " https://e.test"}}), std::nullopt);
  EXPECT_EQ(search_source_entry(json("https://e.test")), std::nullopt);
  // Three of another scheme, then eight usable: those eight.
  json sources = json::array();
  // Unusable sources must not use up the limit: of 11 entries the 8 usable ones stay. Cutting to
  // eight before screening would leave 5.
  for (int i = 0; i < 3; ++i) sources.push_back({{"url", "mailto:a@b"}});
  for (int i = 0; i < 8; ++i) sources.push_back({{"url", "http://k/" + std::to_string(i)}});
  auto event = meeting_pi::transport::sanitize_model_event(
      {{"type", "web_search"}, {"id", "w"}, {"status", "done"}, {"sources", sources}});
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["sources"].size(), 8u);
  EXPECT_EQ((*event)["sources"][0]["url"], "http://k/0");
}

TEST(meeting_pi_events, continuation_token) {
  using meeting_pi::transport::continuation_token;
  const std::string token(64, 'A');
  const std::string invalid = "Meeting Pi continuation token is invalid";
  struct Case {
    json event;
    // Three outcomes are told apart: a token, no token (an empty optional) and an error.
    Result<std::optional<std::string>> token;
  };
  // A token is looked at on "done" events alone, so the "x" on text_delta is ignored. There it
  // must be 64 hexadecimal digits, capitals allowed, and come with the finish reason "tool_calls":
  // 63 digits, a "g" in last place or the reason "stop" is an error. An absent token is fine, but
  // an explicit null counts as present and is refused. A type that is not a string fails before
  // any of this.
  const std::vector<Case> cases = {
      {{{"type", "text_delta"}, {"continuation_token", "x"}}, std::optional<std::string>()},
      {{{"type", "done"}, {"finish_reason", "stop"}}, std::optional<std::string>()},
      {{{"type", "done"}, {"finish_reason", "tool_calls"}, {"continuation_token", token}},
       std::optional<std::string>(token)},
      {{{"type", "done"},
        {"finish_reason", "tool_calls"},
        {"continuation_token", std::string(63, 'a')}},
       error(invalid)},
      {{{"type", "done"},
        {"finish_reason", "tool_calls"},
        {"continuation_token", std::string(63, 'a') + "g"}},
       error(invalid)},
      {{{"type", "done"}, {"finish_reason", "stop"}, {"continuation_token", token}},
       error(invalid)},
      {{{"type", "done"}, {"finish_reason", "tool_calls"}, {"continuation_token", nullptr}},
       error(invalid)},
      {{{"type", 3}}, error("Meeting Pi protocol type is invalid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.dump());
    EXPECT_EQ(continuation_token(c.event), c.token);
  }
}

}  // namespace
