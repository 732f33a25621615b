// The journal's file format: headers, fences, the record layout, the event
// digest (checked against Python's json.dumps on random Unicode), the event
// reader and the text filters.
#include "meeting_context/format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/utf8.h"
#include "support/files.h"

namespace {

namespace mc = meeting_context;

// Readers' offsets count from the start of the file, header included, so a changed header length
// moves every record. The closing blank line lets the first record heading start on a line of its
// own.
TEST(journal_format, headers_have_their_fixed_lengths) {
  EXPECT_EQ(mc::live_meeting_header.size(), 239u);
  EXPECT_EQ(mc::general_header.size(), 252u);
  EXPECT_EQ(mc::header_for(mc::ContextKind::general), mc::general_header);
  EXPECT_EQ(mc::header_for(mc::ContextKind::live_meeting), mc::live_meeting_header);
  EXPECT_TRUE(mc::live_meeting_header.ends_with("so.\n\n"));
}

// The fence uses the character the body leans on less, is at least three long and is one longer
// than that character's longest run. With 5 backticks against 7 tildes that gives 6 backticks;
// with 9 against 2 it gives 3 tildes. The choice of character comes before the minimum length: "``
// `` ``" gets tildes although three backticks do not occur in it either.
TEST(journal_format, fence_avoids_every_run_in_the_body) {
  struct Case {
    std::string body;
    std::string fence;
  };
  const Case cases[] = {
      {"plain", "```"},
      {"a ``` b", "~~~"},
      {"a ~~~~ b", "```"},
      {"`` and ~~", "```"},             // a tie goes to backticks
      {"````` and ~~~~~~~", "``````"},  // 5 backticks, 7 tildes
      {"````````` and ~~", "~~~"},      // 9 backticks, 2 tildes
      {"````", "~~~"},
      {"`` `` ``", "~~~"},
      {"(no inline content)", "```"},
      {"", "```"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(mc::choose_fence(c.body), c.fence);
  }
}

// The digest is handed in, not computed, so these cases pin the layout alone and keep passing if
// only the hashing changes.
TEST(journal_format, golden_records) {
  core::crypto::Sha256Digest digest{};
  // Bytes 0 to 31 in order, so a swapped or dropped byte would show in the hex text.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i);
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  struct Case {
    std::string name;
    mc::JournalEvent event;
    std::uint64_t number;
    std::string record;
  };
  // Absent optional fields leave no attribute in the comment line. Missing content is written as a
  // placeholder, while empty content is a body of its own that gets the line feed every body must
  // end with. The last case also holds the largest 64-bit timestamp and a body whose backticks
  // push the fence to tildes.
  const Case cases[] = {
      {"first record",
       {mc::JournalSource::transcript_final, "e1", 42, "Hello", std::nullopt, std::nullopt},
       1,
       "## Record 1: transcript_final\n<!-- brisvale:event id=e1 timestamp=42 sha256=" + hex +
           " -->\n```text\nHello\n```\n\n"},
      {"content ending with a line feed gets no second one",
       {mc::JournalSource::typed_question, "q", 0, "Why?\n", std::nullopt, std::nullopt},
       7,
       "## Record 7: typed_question\n<!-- brisvale:event id=q timestamp=0 sha256=" + hex +
           " -->\n```text\nWhy?\n```\n\n"},
      {"a reference without content",
       {mc::JournalSource::attachment_reference, "a", 3, std::nullopt, std::nullopt, "v1"},
       2,
       "## Record 2: attachment_reference\n<!-- brisvale:event id=a timestamp=3 sha256=" + hex +
           " attachment-version=v1 -->\n```text\n(no inline content)\n```\n\n"},
      {"a reference with empty content is one line feed",
       {mc::JournalSource::attachment_reference, "a", 3, "", std::nullopt, "v1"},
       2,
       "## Record 2: attachment_reference\n<!-- brisvale:event id=a timestamp=3 sha256=" + hex +
           " attachment-version=v1 -->\n```text\n\n```\n\n"},
      {"corrects before attachment version",
       {mc::JournalSource::speaker_revision, "s", 18446744073709551615u, "x ``` y", "e1", "v"},
       12,
       "## Record 12: speaker_revision\n<!-- brisvale:event id=s timestamp=18446744073709551615 "
       "sha256=" +
           hex + " corrects=e1 attachment-version=v -->\n~~~text\nx ``` y\n~~~\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mc::build_record(c.event, digest, c.number), c.record);
  }
}

// The expected digests are written out as constants, so any change to the encoded bytes, such as
// key order, key names or spacing, fails here even if writer and reader change together.
TEST(journal_format, digests_of_known_events) {
  const auto first = mc::event_digest(
      {mc::JournalSource::transcript_final, "e1", 42, "Hello", std::nullopt, std::nullopt});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(core::encoding::hex_encode(*first),
            "609fad5eea90cbdbc9e45a8cfc79c33cf72a4fdd0308155ee6c6ba032baf1b30");
  // Content is absent while both other optional fields are set.
  const auto reference = mc::event_digest(
      {mc::JournalSource::attachment_reference, "a.1", 7, std::nullopt, "e1", "v-2"});
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(core::encoding::hex_encode(*reference),
            "f67f0523bd81ac45f31de9564d1741cb01c8ad18313348df44a740092d3d6ac9");
  // No content and empty content are different events.
  const auto empty =
      mc::event_digest({mc::JournalSource::attachment_reference, "a.1", 7, "", "e1", "v-2"});
  ASSERT_TRUE(empty.has_value());
  EXPECT_NE(*empty, *reference);
}

// 0xC3 opens a two-byte character that never gets its second byte. The event is refused, not
// hashed with a replacement character, so two different broken texts cannot end up sharing a
// digest.
TEST(journal_format, text_that_is_not_utf8_cannot_be_encoded) {
  const auto digest = mc::event_digest(
      {mc::JournalSource::transcript_final, "e1", 1, "bad \xC3", std::nullopt, std::nullopt});
  ASSERT_FALSE(digest.has_value());
  EXPECT_EQ(digest.error(), "could not encode meeting context event");
}

// Random text over every kind of character the escaping treats differently.
std::string random_text(std::mt19937& random) {
  // Counted in characters, so the text can reach 96 bytes. Zero gives empty content, which the
  // digest must keep apart from absent content.
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> range(0, 5);
  std::string out;
  const int n = length(random);
  for (int i = 0; i < n; ++i) {
    char32_t c = 0;
    switch (range(random)) {
      case 0:
        // The control characters and the space.
        c = std::uniform_int_distribution<char32_t>(0, 0x20)(random);
        break;
      case 1:
        // The literal holds six characters, so 5 is the last index and the terminating zero is
        // never picked.
        c = U"\"\\/\x7f`~"[std::uniform_int_distribution<int>(0, 5)(random)];
        break;
      case 2:
        c = std::uniform_int_distribution<char32_t>(0x21, 0x7e)(random);
        break;
      case 3:
        c = std::uniform_int_distribution<char32_t>(0x80, 0x7ff)(random);
        break;
      case 4:
        c = std::uniform_int_distribution<char32_t>(0x800, 0xfffd)(random);
        // Surrogates lie inside this range but have no UTF-8 form. They become U+2028, a line
        // separator that some JSON writers escape and this format must leave as it is.
        if (c >= 0xd800 && c <= 0xdfff) c = 0x2028;
        break;
      default:
        c = std::uniform_int_distribution<char32_t>(0x10000, 0x10ffff)(random);
    }
    core::utf8::append_code_point(out, c);
  }
  return out;
}

// Two lower-case digits for each byte, high half first, as Python's bytes.fromhex reads them:
// "\xC3\xA9" becomes "c3a9".
std::string hex_of(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, a byte from 0x80 up is negative and would index outside the digits
    // without this cast.
    const auto b = static_cast<unsigned char>(ch);
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

// Python serves as an independent second implementation: the events go out as lines of text, the
// script rebuilds and hashes each one, and the digests are compared in order. The fixed seed makes
// a failure repeatable.
TEST(journal_format, digests_equal_pythons_compact_json_on_random_unicode) {
  std::mt19937 random(20261216);
  std::vector<mc::JournalEvent> events;
  std::string lines;
  for (int i = 0; i < 400; ++i) {
    mc::JournalEvent event;
    event.source = static_cast<mc::JournalSource>(i % 13);
    event.event_id = "e" + std::to_string(i);
    event.timestamp = std::uniform_int_distribution<std::uint64_t>()(random);
    // The steps 4, 3 and 5 share no factor, so every mix of present and absent fields turns up
    // within 60 events. Event 0 has both ids but no content, event 1 has content only.
    if (i % 4 != 0) event.content = random_text(random);
    if (i % 3 == 0) event.corrects_id = "c" + std::to_string(i);
    if (i % 5 == 0) event.attachment_version = "v" + std::to_string(i);
    // One line per event: the fields' bytes in hex, "-" for an absent one.
    const auto field = [](const std::optional<std::string>& text) {
      // The "x" keeps an empty string visible. Without it the field would vanish when the script
      // splits the line at spaces, and the line would no longer unpack into six parts.
      return text ? "x" + hex_of(*text) : std::string("-");
    };
    // Hex keeps line feeds and spaces in the random content from breaking the one-line,
    // space-separated layout.
    lines += std::string(mc::source_name(event.source)) + " " + event.event_id + " " +
             std::to_string(event.timestamp) + " " + field(event.content) + " " +
             field(event.corrects_id) + " " + field(event.attachment_version) + "\n";
    events.push_back(std::move(event));
  }
  test_support::TempDir dir("bv-journal-digest");
  test_support::write_file(dir.file("events.txt"), lines);
  // json.dumps writes keys in the order they were inserted, so the script fixes the order the C++
  // encoder must follow: source, eventId, timestamp, content, correctsId, attachmentVersion. An
  // absent field is left out, not written as null. ensure_ascii=False keeps other characters as
  // UTF-8, and the separators drop the spaces.
  test_support::write_file(dir.file("digest.py"), R"(import hashlib, json, sys
def field(t):
    return None if t == "-" else bytes.fromhex(t[1:]).decode("utf-8")
for line in open(sys.argv[1], encoding="ascii"):
    source, event_id, timestamp, content, corrects, version = line.split()
    event = {"source": source, "eventId": event_id, "timestamp": int(timestamp)}
    for key, value in (("content", field(content)), ("correctsId", field(corrects)),
                       ("attachmentVersion", field(version))):
        if value is not None:
            event[key] = value
    text = json.dumps(event, ensure_ascii=False, separators=(",", ":"))
    print(hashlib.sha256(text.encode("utf-8")).hexdigest())
)");
  const std::string out = test_support::command_output(
      "python3 '" + dir.file("digest.py").string() + "' '" + dir.file("events.txt").string() + "'");
  const std::vector<std::string> expected = test_support::split_lines(out);
  // Checked first because the loop indexes both lists together. If the script failed, the start of
  // its output is shown.
  ASSERT_EQ(expected.size(), events.size()) << out.substr(0, 400);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto digest = mc::event_digest(events[i]);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(core::encoding::hex_encode(*digest), expected[i]) << *mc::encode_event(events[i]);
  }
}

TEST(journal_format, event_reader) {
  struct Case {
    std::string json;
    std::string error;  // empty: reads
  };
  // An event may be an object, where unknown keys are ignored, or an array of exactly six
  // elements, where absent values are written as null. The timestamp must be written as a plain
  // unsigned integer: 1.0 and 1e3 are refused although their values are whole.
  const Case cases[] = {
      {R"({"source":"usage","eventId":"a","timestamp":0,"content":"x"})", ""},
      {R"({"source":{"usage":null},"eventId":"a","timestamp":0,"extra":1})", ""},
      {R"(["usage","a",5,null,null,null])", ""},
      {R"(["usage","a",5,"x"])", "invalid length 4, expected struct JournalEvent with 6 elements"},
      {R"({"source":"nope","eventId":"a","timestamp":0})", "unknown variant"},
      {R"({"source":"usage","eventId":"a","timestamp":-1})", "invalid value"},
      {R"({"source":"usage","eventId":"a","timestamp":1.0})", "invalid type"},
      {R"({"source":"usage","eventId":"a","timestamp":1e3})", "invalid type"},
      {R"({"source":"usage","eventId":"a"})", "missing field `timestamp`"},
      {R"({"source":"usage","eventId":"a","eventId":"b","timestamp":1})",
       "duplicate field `eventId`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto event = core::json::read_text<mc::JournalEvent>(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(event.has_value()) << event.error();
    } else {
      ASSERT_FALSE(event.has_value());
      // Only a part of the message is compared, so the reader may put more around it.
      EXPECT_NE(event.error().find(c.error), std::string::npos) << event.error();
    }
  }
}

TEST(journal_format, text_filters) {
  EXPECT_EQ(mc::fence_of('~', 4), "~~~~");
  // Dots are dropped here although valid_id allows them, and so are the space, the slash and both
  // bytes of the accented letter.
  EXPECT_EQ(mc::identifier_filter("a-b_c.d e/f\xC3\xA9g", 100), "a-b_cdefg");
  EXPECT_EQ(mc::identifier_filter("abcdef", 3), "abc");
  // Tab and line feed stay. Each other control character becomes one U+FFFD, including the
  // two-byte U+0085, while U+00A0 just above that range is kept. The literals are split because a
  // hex escape would otherwise swallow a following "d", "e" or "f" as a digit.
  EXPECT_EQ(mc::replace_controls("a\tb\nc\rd\x01"
                                 "e\x7f\xC2\x85"
                                 "f\xC2\xA0"),
            "a\tb\nc\xEF\xBF\xBD"
            "d\xEF\xBF\xBD"
            "e\xEF\xBF\xBD\xEF\xBF\xBD"
            "f\xC2\xA0");
  // The length of 7 is given so that the string keeps its embedded zero byte. Line breaks and the
  // zero are dropped without counting towards the limit, and the limit counts characters: four
  // letters and the accented one make 5, though they take 6 bytes.
  EXPECT_EQ(mc::single_line(std::string("a\nb\rc\0d", 7) + "\xC3\xA9xyz", 5), "abcd\xC3\xA9");
}

// An id has 1 to 128 ASCII letters, digits, dots, dashes or underscores.
TEST(journal_format, ids) {
  EXPECT_TRUE(mc::valid_id("A-z_0.9"));
  EXPECT_TRUE(mc::valid_id(std::string(128, 'a')));
  EXPECT_FALSE(mc::valid_id(std::string(129, 'a')));
  EXPECT_FALSE(mc::valid_id(""));
  EXPECT_FALSE(mc::valid_id("a:b"));
  EXPECT_FALSE(mc::valid_id("a b"));
  EXPECT_FALSE(mc::valid_id("\xC3\xA9"));
}

}  // namespace

namespace {

TEST(journal_format, utf8_check_agrees_with_the_core_reader) {
  const std::string samples[] = {
      "",
      "plain ascii longer than eight bytes",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead
      "abcdefgh\xC3",      // cut after an ASCII run
      "\x80 leading continuation",
      "\xEF\xBF\xBD\xF0\x90\x80\x80",
  };
  // The core reader supplies the expected answer, so the samples need no verdict of their own.
  for (const std::string& sample : samples) {
    EXPECT_EQ(meeting_context::valid_utf8(sample), core::utf8::is_valid(sample)) << sample;
  }
  std::mt19937 random(7);
  // At most 20 bytes, so none of these strings fills a 32-byte block; the longer texts of the next
  // test cover whole blocks.
  for (int i = 0; i < 20'000; ++i) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 20)(random), '\0');
    for (char& b : bytes) {
      // Mostly the bytes where the decision lies.
      static constexpr unsigned char interesting[] = {0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                                      0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                                      0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
      // The elements are single bytes, so sizeof is also their number.
      b = static_cast<char>(interesting[std::uniform_int_distribution<std::size_t>(
          0, sizeof interesting - 1)(random)]);
    }
    ASSERT_EQ(meeting_context::valid_utf8(bytes), core::utf8::is_valid(bytes)) << bytes;
  }
}

// Slices of delta reads are checked in 32-byte blocks: every fault must be found
// at every position, across block edges and in the last, partial block, and
// sound text around it must pass.
TEST(journal_format, utf8_check_finds_faults_at_every_position_of_long_text) {
  struct Case {
    const char* name;
    std::string_view piece;
    bool valid;
  };
  // The faults sit right beside valid values. ED 9F BF is U+D7FF and ED A0 80 would be U+D800; the
  // overlong forms would spell U+007F, U+07FF and U+FFFF, the last values a shorter form can hold.
  // The cut pieces are faulty only because no continuation byte follows them.
  const Case cases[] = {
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x99\x82", true},
      {"highest", "\xF4\x8F\xBF\xBF", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"stray continuation", "\x80", false},
      {"overlong two-byte", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x9F\xBF", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"no such lead", "\xF8\x88\x80\x80\x80", false},
      {"two-byte cut", "\xC3", false},
      {"three-byte cut", "\xE2\x82", false},
      {"four-byte cut", "\xF0\x9F\x99", false},
      {"continuation too many", "\xC3\xA9\xA9", false},
  };
  // Sound text of every character length, longer than two blocks.
  std::string background;
  while (background.size() < 150) background += "ab \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82 cd";
  for (const Case& c : cases) {
    // Two full blocks, two and 31 bytes, three full blocks, three and a single byte, and four with
    // 22 bytes left over.
    for (const std::size_t length :
         {std::size_t{64}, std::size_t{95}, std::size_t{96}, std::size_t{97}, std::size_t{150}}) {
      // The last round puts the piece flush against the end. At position 31 a longer piece
      // straddles the first block edge.
      for (std::size_t at = 0; at + c.piece.size() <= length; ++at) {
        // The piece replaces ASCII only, so the background's own characters stay whole.
        std::string text(length, 'x');
        text.replace(at, c.piece.size(), c.piece);
        ASSERT_EQ(meeting_context::valid_utf8(text), c.valid)
            << c.name << " at " << at << " of " << length;
        // Holds the core reader to the same table, since the random tests take its answer as the
        // truth.
        ASSERT_EQ(core::utf8::is_valid(text), c.valid) << c.name;
      }
      // Also at the very end of text with multi-byte characters before it.
      std::string text = background.substr(0, length);
      // The cut can fall inside a character. At 64 bytes it leaves three of the four bytes of
      // U+1F642, and the text shrinks to 61. Left in place, those bytes would spoil a sound piece,
      // and the stray continuation would complete them and wrongly count as valid.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0)
        text.pop_back();
      text += c.piece;
      ASSERT_EQ(meeting_context::valid_utf8(text), c.valid) << c.name << " at the end";
    }
  }
  std::mt19937 random(11);
  for (int i = 0; i < 5'000; ++i) {
    // From one full block and 28 bytes up to six blocks and 8 bytes, all ASCII at first.
    std::string bytes(std::uniform_int_distribution<std::size_t>(60, 200)(random), 'a');
    // Mostly sound text with a few bytes where the decision lies.
    for (std::size_t n = std::uniform_int_distribution<std::size_t>(0, 3)(random); n > 0; --n) {
      static constexpr unsigned char decisive[] = {0x80, 0xa0, 0xbf, 0xc0, 0xc3,
                                                   0xe0, 0xed, 0xf0, 0xf4, 0xf5};
      const std::size_t at =
          std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
      // Two picks may hit the same position, and with no picks the text stays pure ASCII. A lead
      // byte is sound only if fitting continuations happen to land right behind it, so the verdict
      // is left to the core reader.
      bytes[at] = static_cast<char>(
          decisive[std::uniform_int_distribution<std::size_t>(0, sizeof decisive - 1)(random)]);
    }
    ASSERT_EQ(meeting_context::valid_utf8(bytes), core::utf8::is_valid(bytes)) << bytes;
  }
}

}  // namespace
