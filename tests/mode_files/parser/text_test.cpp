#include "mode_files/parser/text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/files.h"

namespace {

namespace parser = mode_files::parser;

// What node's TextDecoder makes of `bytes` in `encoding`, as UTF-8.
std::string node_decode(const std::string& bytes, const std::string& encoding) {
  test_support::TempDir dir("node-decode");
  test_support::write_file(dir.file("in"), bytes);
  const std::string script = fmt::format(
      "const fs=require('fs');process.stdout.write(new "
      "TextDecoder('{}').decode(fs.readFileSync('{}')))",
      encoding, dir.file("in").string());
  return test_support::command_output("node -e \"" + script + "\"");
}

// Python's cp1252 table for the assigned bytes; the five unassigned ones (81,
// 8D, 8F, 90, 9D) map to the C1 control of the same number, as the WHATWG index
// and node's TextDecoder have it. (Node 20's 'windows-1252' decoder on this
// machine decodes as Latin-1, so it is the peer for those five only.)
std::string python_cp1252(const std::string& bytes) {
  test_support::TempDir dir("py-decode");
  test_support::write_file(dir.file("in"), bytes);
  const std::string script = fmt::format(
      "import sys\n"
      "data = open('{}', 'rb').read()\n"
      "out = ''\n"
      "for b in data:\n"
      "    try:\n"
      "        out += bytes([b]).decode('cp1252')\n"
      "    except UnicodeDecodeError:\n"
      "        out += chr(b)\n"
      "sys.stdout.buffer.write(out.encode('utf-8'))\n",
      dir.file("in").string());
  test_support::write_file(dir.file("decode.py"), script);
  return test_support::command_output("python3 '" + dir.file("decode.py").string() + "'");
}

TEST(ParserTextDecode, windows_1252_matches_pythons_table_and_nodes_unassigned_bytes) {
  std::string bytes = "a";
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  const auto decoded = parser::decode_text(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, python_cp1252(bytes));
  EXPECT_EQ(decoded->substr(1, 3), "\u20AC");  // 0x80 is the euro sign
  EXPECT_EQ(decoded->substr(4, 2), "\u0081");  // 0x81 is unassigned: the C1 control
  const std::string unassigned = "\x81\x8D\x8F\x90\x9D";
  EXPECT_EQ(parser::decode_text(unassigned).value(), node_decode(unassigned, "windows-1252"));
}

TEST(ParserTextDecode, utf16_with_either_mark_matches_nodes_text_decoder) {
  // "Aé", a surrogate pair (U+1F600), a lone high surrogate, then "Z".
  const std::string le =
      std::string("\xFF\xFE", 2) + std::string("A\0\xE9\0=\xD8\0\xDE\0\xD8Z\0", 12);
  std::string be = "\xFE\xFF";
  for (std::size_t i = 2; i < le.size(); i += 2) {
    be += le[i + 1];
    be += le[i];
  }
  const std::string expected = node_decode(le, "utf-16le");
  EXPECT_EQ(expected, "A\u00E9\U0001F600\uFFFDZ");
  EXPECT_EQ(parser::decode_text(le).value(), expected);
  EXPECT_EQ(parser::decode_text(be).value(), expected);
  // A final odd byte is dropped, not replaced.
  EXPECT_EQ(parser::decode_text(le + "\x41").value(), expected);
  EXPECT_EQ(parser::decode_text(be + "\x41").value(), expected);
}

TEST(ParserTextDecode, the_marks_and_the_binary_rule_decide_in_order) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;  // empty with binary set: refused
    bool binary = false;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"plain UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"valid UTF-8 keeps its zero bytes", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"invalid UTF-8 with a zero byte is binary", std::string("\xE9\0", 2), "", true},
      {"invalid UTF-8 without zero bytes is Windows-1252", "caf\xE9", "caf\xC3\xA9"},
      {"UTF-8 mark: invalid sequences replaced", "\xEF\xBB\xBFok\xFF", "ok\xEF\xBF\xBD"},
      {"UTF-8 mark: a zero byte is no binary sign", std::string("\xEF\xBB\xBF\xFFx\0", 6),
       std::string("\xEF\xBF\xBDx\0", 5)},
      {"a lone UTF-16 mark", "\xFF\xFE", ""},
      {"a lone mark and an odd byte", "\xFE\xFF\x41", ""},
  };
  for (const Case& c : cases) {
    const auto decoded = parser::decode_text(c.bytes);
    if (c.binary) {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error(), "This file is not a text file (it contains binary data).");
    } else {
      ASSERT_TRUE(decoded.has_value()) << c.name;
      EXPECT_EQ(*decoded, c.text) << c.name;
    }
  }
}

TEST(ParserTextRead, unreadable_files_name_the_system_error) {
  test_support::TempDir dir("parser-text");
  EXPECT_EQ(parser::parse_text(dir.file("missing.txt")).error(),
            "read text file: No such file or directory");
  ASSERT_EQ(::mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(parser::parse_text(dir.file("pipe.txt")).error(), "read text file: not a regular file");
  test_support::write_file(dir.file("ok.txt"), std::string("\xFF\xFEh\0i\0", 6));
  EXPECT_EQ(parser::parse_text(dir.file("ok.txt")).value(), "hi");
}

}  // namespace
