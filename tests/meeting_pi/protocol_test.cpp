// The line protocol's pure pieces: framing both ways, ids, cuts, the messages
// the host builds and the reply bodies it reads.
#include "meeting_pi/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::literals;
using meeting_pi::FrameReader;

// A FrameReader over fixed bytes handed out in pieces of `piece` bytes.
FrameReader pieces_reader(std::string bytes, std::size_t piece,
                          std::size_t limit = meeting_pi::max_frame_bytes) {
  // The bytes and the offset are held by shared pointers because the reader goes on using them
  // after this function has returned. Copies of the callable would share one offset and so
  // continue at the same place.
  auto source = std::make_shared<std::string>(std::move(bytes));
  auto offset = std::make_shared<std::size_t>(0);
  return FrameReader(
      [source, offset, piece](char* data, std::size_t size) -> Result<std::size_t> {
        // Takes the smallest of the caller's buffer, the piece size and what is left. Once
        // everything is handed out this is 0, which the reader takes as the end of the input.
        const std::size_t n = std::min({size, piece, source->size() - *offset});
        std::copy_n(source->data() + *offset, n, data);
        *offset += n;
        return n;
      },
      limit);
}

// Reads until the end or the first error and returns the lines that came before it. failure is
// written only on an error, so callers pass in an empty string and read empty as a clean end.
std::vector<std::string> all_lines(FrameReader& reader, std::string* failure) {
  std::vector<std::string> lines;
  for (;;) {
    auto next = reader.next();
    if (!next) {
      *failure = next.error();
      return lines;
    }
    // An empty optional marks the end of the input. A blank line is an optional holding an empty
    // string, so it does not stop the loop.
    if (!*next) return lines;
    lines.push_back(**next);
  }
}

TEST(meeting_pi_frame_reader, splits_lines_at_every_piece_size) {
  // Holds a CRLF ending, a blank line, an escaped \n inside a JSON string that must not split the
  // line, and a line ending in two carriage returns, of which just one is removed.
  const std::string bytes = "{\"a\":1}\r\n\n{\"b\":\"x\\ny\"}\nlast\r\r\n";
  // Small pieces make line endings fall across two reads; 8192 is more than the whole input.
  for (const std::size_t piece : {1zu, 2zu, 3zu, 7zu, 8192zu}) {
    SCOPED_TRACE(piece);
    FrameReader reader = pieces_reader(bytes, piece);
    std::string failure;
    EXPECT_EQ(all_lines(reader, &failure),
              (std::vector<std::string>{"{\"a\":1}", "", "{\"b\":\"x\\ny\"}", "last\r"}));
    EXPECT_EQ(failure, "");
  }
}

TEST(meeting_pi_frame_reader, limit_counts_the_bytes_before_the_line_feed) {
  struct Case {
    std::string bytes;
    std::string failure;
  };
  // A small limit stands in for 32 MiB; the whole-size case runs below.
  const std::vector<Case> cases = {
      {"12345678\n", ""},
      {"123456789\n", "Meeting Pi frame is too large"},
      {"1234567890", "Meeting Pi frame is too large"},
      {"123456789", "Meeting Pi returned an incomplete frame"},
      {"1234\n12345", "Meeting Pi returned an incomplete frame"},
  };
  // With a limit of 8, eight bytes and a line feed pass and nine do not. Without a line feed, nine
  // bytes are still reported as incomplete and ten as too large. In the last case the count starts
  // again after the first line, so 4 + 5 bytes do not add up to a breach.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    FrameReader reader = pieces_reader(c.bytes, 3, 8);
    std::string failure;
    all_lines(reader, &failure);
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(meeting_pi_frame_reader, accepts_a_line_of_exactly_32_mib_and_refuses_one_byte_more) {
  for (const std::size_t extra : {0zu, 1zu}) {
    SCOPED_TRACE(extra);
    std::string bytes(meeting_pi::max_frame_bytes + extra, 'x');
    bytes.push_back('\n');
    FrameReader reader = pieces_reader(std::move(bytes), 1 << 20);
    auto line = reader.next();
    if (extra == 0) {
      // Two checks in one: the read did not fail, and it gave a line instead of the end of the
      // input.
      ASSERT_TRUE(line && *line);
      EXPECT_EQ((*line)->size(), meeting_pi::max_frame_bytes);
    } else {
      EXPECT_EQ(line, error("Meeting Pi frame is too large"));
    }
  }
}

TEST(meeting_pi_frame_reader, a_read_error_is_reported) {
  // The source's own error text does not reach the caller, who gets a fixed message.
  FrameReader reader([](char*, std::size_t) -> Result<std::size_t> { return error("EIO"); });
  EXPECT_EQ(reader.next(), error("Could not read Meeting Pi output"));
}

TEST(meeting_pi_encode_line, writes_compact_json_with_one_line_feed_and_escaped_breaks) {
  const auto line = meeting_pi::encode_line(json{{"type", "x"}, {"id", "a\nb"}});
  ASSERT_TRUE(line);
  // The keys come out sorted because the JSON object is an ordered map, so id stands before type
  // although it was given second. The break inside the id is escaped, which leaves the final line
  // feed as the only raw one, and the reader splits on that.
  EXPECT_EQ(*line, "{\"id\":\"a\\nb\",\"type\":\"x\"}\n");
}

TEST(meeting_pi_encode_line, refuses_a_message_over_32_mib_and_text_that_is_not_utf8) {
  // {"p":"…"} is 8 bytes of framing around the text.
  const std::size_t fits = meeting_pi::max_frame_bytes - 8;
  const auto exact = meeting_pi::encode_line(json{{"p", std::string(fits, 'a')}});
  ASSERT_TRUE(exact);
  // The extra byte is the line feed, which does not count towards the limit, just as in
  // FrameReader.
  EXPECT_EQ(exact->size(), meeting_pi::max_frame_bytes + 1);
  EXPECT_EQ(meeting_pi::encode_line(json{{"p", std::string(fits + 1, 'a')}}),
            error("Meeting Pi message is too large"));
  // A lone 0xFF byte is not valid UTF-8. It comes back as an error result with its own message,
  // not as an exception from the JSON library.
  EXPECT_EQ(meeting_pi::encode_line(json{{"p", std::string("\xff")}}),
            error("Could not encode Meeting Pi message"));
}

TEST(meeting_pi_protocol_id, accepts_only_1_to_128_of_the_id_alphabet) {
  struct Case {
    json message;
    bool valid;
  };
  // Besides length and alphabet, the table covers messages that have no usable id: a number, an
  // object without the member, and an array. They give the same error as a malformed id.
  const std::vector<Case> cases = {
      {{{"id", std::string(128, 'a')}}, true},
      {{{"id", "AZaz09-.:_"}}, true},
      {{{"id", std::string(129, 'a')}}, false},
      {{{"id", ""}}, false},
      {{{"id", 7}}, false},
      {{{"id", "a b"}}, false},
      {{{"id", "a/b"}}, false},
      {{{"id", "caf\u00e9"}}, false},
      {json::object(), false},
      {json::array({"id"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.dump());
    const auto id = meeting_pi::protocol_id(c.message);
    if (c.valid) {
      EXPECT_EQ(id, c.message["id"].get<std::string>());
    } else {
      EXPECT_EQ(id, error("Meeting Pi protocol id is invalid"));
    }
  }
}

TEST(meeting_pi_random_uuid, is_a_lower_case_version_4_uuid_and_a_valid_id) {
  const std::string a = meeting_pi::random_uuid();
  ASSERT_EQ(a.size(), 36u);
  // Index 14 is the first digit of the third group (8 + 1 + 4 + 1) and holds the version. Index 19
  // opens the fourth group and holds the variant, which must be 8, 9, a or b.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_TRUE(meeting_pi::valid_protocol_id(a));
  EXPECT_NE(a, meeting_pi::random_uuid());
}

TEST(meeting_pi_text_cuts, drop_their_characters_before_counting) {
  // The sv suffix keeps the text after the embedded NUL, which a plain C string would lose. CR, LF
  // and NUL are dropped first, so the three counted characters are a, b and c. The next case shows
  // that a tab is kept and that an accented letter or an emoji counts as one.
  EXPECT_EQ(meeting_pi::single_line_cut("a\r\nb\0c\td"sv, 3), "abc");
  EXPECT_EQ(meeting_pi::single_line_cut("\t\u00e9\U0001F600x", 3), "\t\u00e9\U0001F600");
  // The literal is split because \x01a would be read as a single hex escape.
  EXPECT_EQ(meeting_pi::display_cut("\x01"
                                    "a\u0085b\tc",
                                    2),
            "ab");
  EXPECT_EQ(meeting_pi::display_cut("\U0001F600\U0001F600", 1), "\U0001F600");
  EXPECT_EQ(meeting_pi::display_cut("\x1f\x7f", 5), "");
}

TEST(meeting_pi_host_error, carries_a_single_line_cut_to_1000_characters) {
  const json message = meeting_pi::host_error("r-1", "bad\nthing" + std::string(2000, 'x'));
  EXPECT_EQ(message["type"], "host_error");
  EXPECT_EQ(message["id"], "r-1");
  const std::string text = message["error"];
  // Dropping the line feed leaves 8 + 2,000 characters, and the cut keeps the first 1,000 of them.
  EXPECT_EQ(text.size(), 1000u);
  EXPECT_EQ(text.substr(0, 8), "badthing");
}

TEST(meeting_pi_prompt_command, trims_and_cuts_names_and_keeps_the_rest) {
  struct Case {
    std::optional<std::string> given;
    json sent;
  };
  // A name that is blank after trimming is sent as null, the same as one not given.
  const std::vector<Case> cases = {
      {"  Ada Lovelace \n", "Ada Lovelace"},
      {"   ", nullptr},
      {std::nullopt, nullptr},
      {std::string(150, 'n'), std::string(100, 'n')},
      {std::string(150, 'n') + "  ", std::string(100, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    // Both names get the same value because the same rule holds for each. The prompt keeps its
    // outer spaces, and fields not given are still sent, as null or as an empty array.
    const json message = meeting_pi::prompt_command(
        {.request_id = "req", .prompt = " hi ", .user_name = c.given, .account_name = c.given});
    EXPECT_EQ(message["userName"], c.sent);
    EXPECT_EQ(message["accountName"], c.sent);
    EXPECT_EQ(message["prompt"], " hi ");
    EXPECT_EQ(message["action"], nullptr);
    EXPECT_EQ(message["imagesBase64"], json::array());
  }
}

TEST(meeting_pi_sync_command, has_every_member_and_a_fresh_id) {
  // The offset is the largest unsigned 64-bit value, which a conversion to double on the way would
  // change.
  const json message = meeting_pi::sync_command({.from_offset = 18'446'744'073'709'551'615ull,
                                                 .replace = true,
                                                 .owned_event_ids = {"e1"},
                                                 .project_root = "/p",
                                                 .setup_allowed = true});
  // Comparing the full text catches any member too many or too few. The id is random, so it is
  // taken from the message itself.
  EXPECT_EQ(message.dump(),
            "{\"fromOffset\":18446744073709551615,\"id\":\"" + message["id"].get<std::string>() +
                "\",\"ownedEventIds\":[\"e1\"],\"projectRoot\":\"/p\",\"replace\":true,"
                "\"setupAllowed\":true,\"transcriptPath\":null,\"type\":\"sync\","
                "\"workspaceRoot\":null}");
  EXPECT_EQ(message["id"].get<std::string>().size(), 36u);
}

TEST(meeting_pi_control_command, has_exactly_id_and_type) {
  const json abort = meeting_pi::control_command("abort");
  EXPECT_EQ(abort.size(), 2u);
  EXPECT_EQ(abort["type"], "abort");
}

TEST(meeting_pi_parse_prompt_result, wants_a_non_blank_string_up_to_64000_bytes) {
  const std::string invalid = "Meeting Pi returned an invalid answer";
  struct Case {
    json reply;
    Result<std::string> answer;
  };
  // The answer is returned with its outer spaces; the blank check does not trim it. U+3000 counts
  // as blank here too.
  const std::vector<Case> cases = {
      {"  answer  ", "  answer  "},
      {std::string(64'000, 'a'), std::string(64'000, 'a')},
      {std::string(64'001, 'a'), error(invalid)},
      {"   \n\u3000", error(invalid)},
      {"", error(invalid)},
      {nullptr, error(invalid)},
      {42, error(invalid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump().substr(0, 40));
    EXPECT_EQ(meeting_pi::parse_prompt_result(c.reply), c.answer);
  }
}

TEST(meeting_pi_parse_sync_result, reads_the_shape_and_checks_ranges) {
  // A wrong shape or type gives the first message, and a well-formed value beyond its limit gives
  // the second.
  const std::string invalid = "Meeting Pi returned an invalid sync result";
  const std::string range = "Meeting Pi returned an out-of-range sync result";
  using meeting_pi::MeetingPiSyncResult;
  struct Case {
    std::string reply;
    Result<MeetingPiSyncResult> parsed;
  };
  // In the array form the values stand in the order offset, revision, context size, setup flag,
  // and the flag may be left out in both forms, which means false. A negative or fractional offset
  // counts as a wrong type, not as out of range. An empty revision is accepted, and 128 characters
  // is the longest allowed.
  const std::vector<Case> cases = {
      {R"({"nextOffset":5,"revision":"r","contextChars":2500000})",
       MeetingPiSyncResult{5, "r", 2'500'000, false}},
      {R"({"nextOffset":18446744073709551615,"revision":"","contextChars":0,"setupWanted":true})",
       MeetingPiSyncResult{18'446'744'073'709'551'615ull, "", 0, true}},
      // The strict reader: no other key, but the four values as an array.
      {R"({"nextOffset":1,"revision":"r","contextChars":1,"x":1})", error(invalid)},
      {R"([7,"r",3,true])", MeetingPiSyncResult{7, "r", 3, true}},
      {R"([7,"r",3])", MeetingPiSyncResult{7, "r", 3, false}},
      {R"([7,"r"])", error(invalid)},
      {R"({"nextOffset":5,"revision":"r","contextChars":2500001})", error(range)},
      {R"({"nextOffset":5,"revision":")" + std::string(129, 'r') + R"(","contextChars":1})",
       error(range)},
      {R"({"nextOffset":5,"revision":")" + std::string(128, 'r') + R"(","contextChars":1})",
       MeetingPiSyncResult{5, std::string(128, 'r'), 1, false}},
      {R"({"nextOffset":-1,"revision":"r","contextChars":1})", error(invalid)},
      {R"({"nextOffset":1.5,"revision":"r","contextChars":1})", error(invalid)},
      {R"({"revision":"r","contextChars":1})", error(invalid)},
      {R"({"nextOffset":1,"revision":7,"contextChars":1})", error(invalid)},
      {R"({"nextOffset":1,"revision":"r","contextChars":1,"setupWanted":"yes"})", error(invalid)},
      {R"([1])", error(invalid)},
      {R"(null)", error(invalid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(meeting_pi::parse_sync_result(json::parse(c.reply)), c.parsed);
  }
}

}  // namespace
