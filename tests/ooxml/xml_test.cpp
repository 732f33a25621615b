/*
 * Feeds small XML documents to the reader and compares the events it reports, flattened into one
 * string, with the expected text. Recorder does the flattening, and events_of repeats a reading
 * with the input cut in two at each position, so a case that passes holds for any single split.
 * The later tests cover refusals, the depth and tag-length limits, stopping early, attribute
 * lookup, and reading a part out of a zipped package.
 */
#include "ooxml/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/package.h"
#include "ooxml/support/zip_writer.h"

namespace {

// Writes every event as text: "<name a=v>" (with the depth), "[text]" (pieces
// of one text joined), "</local>".
class Recorder final : public ooxml::XmlHandler {
 public:
  // Start and end events count towards `stop_after`; text does not. The event that brings the
  // count to the limit is still recorded, and its handler returns false: with 2, the first tag
  // gives 1 < 2 and goes on, the second gives 2 < 2 and stops.
  explicit Recorder(std::size_t stop_after = SIZE_MAX) : stop_after_(stop_after) {}
  bool on_start(const ooxml::XmlElement& e) override {
    flush_text();
    events += "<" + std::string(e.name()) + "@" + std::to_string(e.depth());
    for (const auto& a : e.attributes()) {
      events += " " + std::string(a.name) + "=" + std::string(a.value);
    }
    events += ">";
    return ++count_ < stop_after_;
  }
  bool on_end(std::string_view local, std::size_t depth) override {
    flush_text();
    events += "</" + std::string(local) + "@" + std::to_string(depth) + ">";
    return ++count_ < stop_after_;
  }
  // Text is held back rather than written, because the reader may hand over one text in several
  // pieces depending on where the input was cut. The next tag, or result(), writes it out as a
  // single bracketed text, so the recording does not depend on the pieces.
  bool on_text(std::string_view text) override {
    text_ += text;
    return true;
  }
  std::string result() {
    flush_text();
    return events;
  }
  std::string events;

 private:
  // Empty text writes nothing, so two tags in a row have no "[]" between them.
  void flush_text() {
    if (!text_.empty()) events += "[" + text_ + "]";
    text_.clear();
  }
  std::string text_;
  std::size_t count_ = 0;
  std::size_t stop_after_;
};

// The events of `xml` fed whole, and fed cut at every byte; the second must
// give the same as the first.
Result<std::string> events_of(std::string_view xml, const ooxml::XmlLimits& limits = {}) {
  Recorder whole;
  const Status read = ooxml::read_xml(xml, whole, limits);
  if (!read.has_value()) return std::unexpected(read.error());
  const std::string expected = whole.result();
  // Both pieces hold at least one byte, since the cut runs from 1 to size - 1. Each cut needs a
  // fresh recorder and stream, and the whole input is read again for it, so the work grows with
  // the square of the length: keep the documents passed here short.
  for (std::size_t cut = 1; cut < xml.size(); ++cut) {
    Recorder split;
    ooxml::XmlStream stream(split, limits);
    EXPECT_TRUE(stream.feed(xml.substr(0, cut)).has_value()) << cut;
    EXPECT_TRUE(stream.feed(xml.substr(cut)).has_value()) << cut;
    EXPECT_TRUE(stream.finish().has_value()) << cut;
    EXPECT_EQ(split.result(), expected) << "cut at " << cut;
  }
  return expected;
}

TEST(OoxmlXmlStream, events_come_in_document_order_wherever_the_pieces_end) {
  struct Case {
    std::string xml;
    std::string events;
  };
  // Start tags are expected with their prefix and end tags without it, as on_end receives the
  // local name. Unknown or malformed references stay as written, while &#0; becomes U+FFFD. In an
  // attribute a literal tab or line break turns into one space, but &#10; stays a newline. White
  // space is kept inside the root element and dropped outside it.
  const Case cases[] = {
      {"<a/>", "<a@1></a@1>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w:doc xmlns:w=\"u\"><w:p a='1'  b = \"x "
       "y\"/></w:doc>",
       "<w:doc@1 xmlns:w=u><w:p@2 a=1 b=x y></p@2></doc@1>"},
      {"<a>one &lt;&amp;&gt; &quot;&apos; &#65;&#x42;&#x20AC;</a>",
       "<a@1>[one <&> \"' AB\xE2\x82\xAC]</a@1>"},
      {"<a>&unknown; & &#xZZ; &#0;</a>", "<a@1>[&unknown; & &#xZZ; \xEF\xBF\xBD]</a@1>"},
      {"<a>line\r\nnext\rlast</a>", "<a@1>[line\nnext\nlast]</a@1>"},
      {"<a v=\"tab\tand&#10;line\r\n&amp;\"/>", "<a@1 v=tab and\nline &></a@1>"},
      {"<a><![CDATA[<raw> & ]]></a>", "<a@1>[<raw> & ]</a@1>"},
      {"<a><!-- <b> -->x<?pi stuff?>y</a>", "<a@1>[xy]</a@1>"},
      {"\xEF\xBB\xBF<a>bom</a>", "<a@1>[bom]</a@1>"},
      {"<a v=\"x>y\" w='\"'>t</a >", "<a@1 v=x>y w=\">[t]</a@1>"},
      {"  <a>\n<b>x</b>\n</a>\n  ", "<a@1>[\n]<b@2>[x]</b@2>[\n]</a@1>"},
  };
  for (const Case& c : cases) {
    const auto got = events_of(c.xml);
    ASSERT_TRUE(got.has_value()) << c.xml << ": " << got.error();
    EXPECT_EQ(*got, c.events) << c.xml;
  }
}

TEST(OoxmlXmlStream, utf16_parts_read_as_utf8) {
  const std::u16string text = u"<a v=\"\u00e9\">\u20ac \U0001F600</a>";
  for (const bool little : {true, false}) {
    for (const bool mark : {true, false}) {
      std::string bytes;
      // Without the mark, the bytes themselves have to tell the order: '<' is 3C 00 in
      // little-endian and 00 3C in big-endian.
      if (mark) bytes = little ? "\xFF\xFE" : "\xFE\xFF";
      // U+1F600 takes two UTF-16 units, D83D and DE00, so the cuts made by events_of also fall
      // inside a unit and between the two halves of the pair.
      for (const char16_t unit : text) {
        const char lo = static_cast<char>(unit & 0xFF);
        const char hi = static_cast<char>(unit >> 8);
        bytes += little ? lo : hi;
        bytes += little ? hi : lo;
      }
      const auto got = events_of(bytes);
      ASSERT_TRUE(got.has_value()) << little << mark << ": " << got.error();
      EXPECT_EQ(*got, "<a@1 v=\xC3\xA9>[\xE2\x82\xAC \xF0\x9F\x98\x80]</a@1>") << little << mark;
    }
  }
}

TEST(OoxmlXmlStream, malformed_documents_are_refused_with_the_users_text) {
  const std::string damaged(ooxml::xml_damaged_error);
  struct Case {
    std::string xml;
    std::string error;
  };
  // Two messages are told apart. A DOCTYPE or ENTITY declaration has its own, even after the root
  // element has closed; everything else, an unrecognised declaration such as <!x> included, counts
  // as damage. Input that ends too early, or is empty, is an error as well.
  const Case cases[] = {
      {"<a><b></a>", damaged},
      {"<a><b>", damaged},
      {"<a>", damaged},
      {"", damaged},
      {"text only", damaged},
      {"<a/><b/>", damaged},
      {"<a/>tail", damaged},
      {"<a x=1/>", damaged},
      {"<a x=\"1\"y=\"2\"/>", damaged},
      {"<a x/>", damaged},
      {"<a x=\"1/>", damaged},
      {"</a>", damaged},
      {"<a><!x></a>", damaged},
      {"<a><![CDATA[open</a>", damaged},
      {"<!DOCTYPE lolz [<!ENTITY lol \"lol\">]><lolz>&lol;</lolz>",
       std::string(ooxml::xml_doctype_error)},
      {"<a/><!ENTITY e \"x\">", std::string(ooxml::xml_doctype_error)},
  };
  for (const Case& c : cases) {
    Recorder events;
    const Status read = ooxml::read_xml(c.xml, events);
    ASSERT_FALSE(read.has_value()) << c.xml;
    EXPECT_EQ(read.error(), c.error) << c.xml;
  }
}

// Gives balanced tags: a depth of 2 makes <x><x></x></x>, whose innermost element is reported at
// depth 2.
std::string nested(std::size_t depth) {
  std::string xml;
  for (std::size_t i = 0; i < depth; ++i) xml += "<x>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</x>";
  return xml;
}

TEST(OoxmlXmlStream, nesting_and_tag_length_are_bounded_while_reading) {
  Recorder at_limit;
  EXPECT_TRUE(ooxml::read_xml(nested(512), at_limit).has_value());
  const std::string too_deep = "the document nests its content more than 512 levels deep";
  // 513 is the first depth past the default limit; a million shows that the refusal stays the same
  // however deep the input goes.
  for (const std::size_t depth : {std::size_t{513}, std::size_t{1'000'000}}) {
    Recorder events;
    EXPECT_EQ(ooxml::read_xml(nested(depth), events).error(), too_deep) << depth;
    // Nothing past the limit was handed on.
    EXPECT_EQ(events.events.find("@513"), std::string::npos);
  }
  Recorder shallow;
  // The message quotes the limit in force, so a caller's own max_depth appears in it.
  EXPECT_EQ(ooxml::read_xml(nested(4), shallow, {.max_depth = 3}).error(),
            "the document nests its content more than 3 levels deep");

  // With 50 letters the tag is 6 + 50 + 3 = 59 bytes and fits in 64; with 100 it is 109 bytes and
  // is refused.
  const ooxml::XmlLimits small{.max_markup_bytes = 64};
  Recorder fits;
  EXPECT_TRUE(ooxml::read_xml("<a v=\"" + std::string(50, 'x') + "\"/>", fits, small).has_value());
  const std::string long_tag = "<a v=\"" + std::string(100, 'x') + "\"/>";
  const std::string too_long = "the document holds a tag longer than 64 bytes";
  Recorder whole;
  EXPECT_EQ(ooxml::read_xml(long_tag, whole, small).error(), too_long);
  // Fed a byte at a time, the tag is refused once it is longer than the limit,
  // before its end arrives.
  Recorder split;
  ooxml::XmlStream stream(split, small);
  Status fed;
  std::size_t fed_bytes = 0;
  for (const char c : long_tag) {
    fed = stream.feed(std::string_view(&c, 1));
    ++fed_bytes;
    if (!fed.has_value()) break;
  }
  EXPECT_EQ(fed.error(), too_long);
  // 64 bytes are still allowed, so the 65th is the one refused, long before the closing quote at
  // byte 107.
  EXPECT_EQ(fed_bytes, 65u);
  // A comment is held to the same limit as a tag and gets the same message, although the handler
  // has no event for it.
  const std::string long_comment = "<a><!--" + std::string(100, '-') + "--></a>";
  Recorder comment;
  EXPECT_EQ(ooxml::read_xml(long_comment, comment, small).error(), too_long);
}

TEST(OoxmlXmlStream, a_handler_stops_the_reading_at_any_event) {
  const std::string xml = "<a><b>x</b><c/></a>";
  Recorder stopped(2);  // after <a> and <b>
  ooxml::XmlStream stream(stopped);
  ASSERT_TRUE(stream.feed(xml).has_value());
  EXPECT_TRUE(stream.stopped());
  // Stopping is not a failure: once the handler has returned false, further input is ignored,
  // however malformed, and finish() accepts a document whose elements are still open. The "x"
  // after <b> must not reach the recorder either.
  EXPECT_TRUE(stream.feed("<not even xml").has_value());
  EXPECT_TRUE(stream.finish().has_value());
  EXPECT_EQ(stopped.result(), "<a@1><b@2>");
}

TEST(OoxmlXmlStream, elements_name_their_attributes_by_local_name) {
  // Copies what it needs into its own strings while the element is being reported, so the checks
  // after the reading don't depend on the element.
  struct Probe final : ooxml::XmlHandler {
    bool on_start(const ooxml::XmlElement& e) override {
      if (e.local_name() == "sheet") {
        local = e.local_name();
        name = e.attribute("name");
        id = e.relationship_id();
        plain_id = e.attribute("sheetId");
        missing = e.attribute("state");
      }
      return true;
    }
    bool on_end(std::string_view, std::size_t) override { return true; }
    bool on_text(std::string_view) override { return true; }
    // `missing` starts as "unset" so that an empty value at the end proves the lookup ran and
    // found no such attribute.
    std::string local, name, id, plain_id, missing = "unset";
  } probe;
  // The sheet has both a plain id and r:id; the relationship id must come from the prefixed one.
  // x:name, on the other hand, is found by its local name alone.
  ASSERT_TRUE(ooxml::read_xml("<x:workbook xmlns:x=\"u\" xmlns:r=\"v\"><x:sheet x:name=\"Q1\" "
                              "sheetId=\"7\" id=\"plain\" r:id=\"rId3\"/></x:workbook>",
                              probe)
                  .has_value());
  EXPECT_EQ(probe.local, "sheet");
  EXPECT_EQ(probe.name, "Q1");
  EXPECT_EQ(probe.id, "rId3");
  EXPECT_EQ(probe.plain_id, "7");
  EXPECT_EQ(probe.missing, "");
}

TEST(OoxmlXmlStream, a_package_part_is_read_in_pieces_under_the_caps) {
  std::string xml = "<rows>";
  // The rows come to about half a megabyte, and each has an &amp; in its text, so the ends of the
  // pieces have many tags and references to fall into. The changing numbers make a lost or
  // repeated row show up in the comparison.
  for (int i = 0; i < 20'000; ++i) xml += "<r n=\"" + std::to_string(i * 7919) + "\">v&amp;w</r>";
  xml += "</rows>";
  const std::string bytes = zip_test::zip_bytes({{"part.xml", xml}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  Recorder whole;
  ASSERT_TRUE(ooxml::read_xml(xml, whole).has_value());
  Recorder streamed;
  ASSERT_TRUE(ooxml::read_xml(*package, "part.xml", streamed).has_value());
  EXPECT_EQ(streamed.result(), whole.result());
  Recorder missing;
  EXPECT_EQ(ooxml::read_xml(*package, "other.xml", missing).error(),
            ooxml::package_missing_part_error);
}

}  // namespace
