#include "ooxml/package.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/support/zip_writer.h"
#include "ooxml/xml.h"
#include "support/files.h"

namespace {

TEST(OoxmlPackage, reads_entries_by_name_and_index) {
  const std::string bytes = zip_test::zip_bytes({{"a.txt", "alpha"}, {"dir/b.xml", "<b/>"}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value()) << package.error();
  ASSERT_EQ(package->entry_count(), 2u);
  EXPECT_EQ(package->entry_name(1), "dir/b.xml");
  EXPECT_EQ(package->find("dir/b.xml"), 1u);
  EXPECT_FALSE(package->find("missing").has_value());
  EXPECT_EQ(package->read("a.txt").value(), "alpha");
  EXPECT_EQ(package->read(std::size_t{1}).value(), "<b/>");
  EXPECT_EQ(package->read("missing").error(), "archive has no entry missing");
}

TEST(OoxmlPackage, a_file_that_is_no_archive_does_not_open) {
  test_support::TempDir dir("ooxml-open");
  test_support::write_file(dir.file("x.docx"), "plain text, not a zip");
  EXPECT_FALSE(ooxml::Package::open(dir.file("x.docx")).has_value());
  EXPECT_FALSE(ooxml::Package::open(dir.file("missing.docx")).has_value());
}

TEST(OoxmlPackage, inflation_stops_at_each_cap) {
  // 4 MiB of one byte deflates about a thousand times: the shape of a zip bomb.
  const std::string bomb(std::size_t{4} << 20, 'a');
  const std::string varied = [] {
    std::string s;
    for (int i = 0; s.size() < (std::size_t{3} << 19); ++i) s += std::to_string(i * 7919) + ",";
    return s;
  }();
  struct Case {
    std::string name;
    ooxml::Limits limits;
    zip_test::Entries entries;
    std::string entry;
    std::string error;  // empty: reads whole
  };
  const Case cases[] = {
      {"ratio",
       {},
       {{"bomb.xml", bomb}},
       "bomb.xml",
       "archive entry bomb.xml inflates more than 200 times its stored size"},
      {"ratio allows a small entry",
       {.ratio_free_bytes = std::size_t{8} << 20},
       {{"bomb.xml", bomb}},
       "bomb.xml",
       ""},
      {"entry cap",
       {.max_entry_bytes = 1000},
       {{"v.xml", varied}},
       "v.xml",
       "archive entry v.xml inflates beyond 1000 bytes"},
      {"varied text passes", {}, {{"v.xml", varied}}, "v.xml", ""},
  };
  for (const Case& c : cases) {
    const std::string bytes = zip_test::zip_bytes(c.entries);
    auto package = ooxml::Package::open_memory(bytes, c.limits);
    ASSERT_TRUE(package.has_value()) << c.name;
    const auto read = package->read(c.entry);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error();
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

TEST(OoxmlPackage, the_total_cap_counts_every_entry_read) {
  const std::string part(600'000, 'x');
  const std::string bytes = zip_test::zip_bytes({{"a", part}, {"b", part}});
  auto package = ooxml::Package::open_memory(
      bytes, ooxml::Limits{.max_total_bytes = 1'000'000, .ratio_free_bytes = 1u << 30});
  ASSERT_TRUE(package.has_value());
  EXPECT_TRUE(package->read("a").has_value());
  EXPECT_EQ(package->read("b").error(), "archive inflates beyond 1000000 bytes");
}

TEST(OoxmlPackage, streaming_hands_over_pieces_and_stops_when_asked) {
  const std::string data(100'000, 'z');
  const std::string bytes = zip_test::zip_bytes({{"s", data}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  std::size_t pieces = 0, total = 0;
  bool opened = false;
  ASSERT_TRUE(package
                  ->stream(
                      0, 8192,
                      [&](std::string_view piece) {
                        EXPECT_LE(piece.size(), 8192u);
                        ++pieces;
                        total += piece.size();
                        return pieces < 3;
                      },
                      &opened)
                  .has_value());
  EXPECT_TRUE(opened);
  EXPECT_EQ(pieces, 3u);
  EXPECT_LE(total, 3u * 8192);
}

TEST(OoxmlPackage, a_damaged_archive_fails_to_open_or_to_read) {
  std::string varied;
  for (unsigned i = 0; varied.size() < 200'000; ++i)
    varied += std::to_string(i * 2654435761u) + ";";
  const std::string whole = zip_test::zip_bytes({{"doc.xml", varied}});
  std::string corrupted = whole;
  for (std::size_t i = 1000; i < 1400; ++i) corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5A);
  auto damaged = ooxml::Package::open_memory(corrupted);
  ASSERT_TRUE(damaged.has_value()) << damaged.error();  // the directory is intact
  EXPECT_FALSE(damaged->read("doc.xml").has_value());

  const std::string cut = whole.substr(0, whole.size() / 2);
  EXPECT_FALSE(ooxml::Package::open_memory(cut).has_value());  // no central directory
}

TEST(OoxmlPackage, deflated_entries_read_back_whole_in_pieces_of_any_size) {
  std::string varied;
  for (unsigned i = 0; varied.size() < 300'000; ++i)
    varied += std::to_string(i * 2654435761u) + ";";
  std::string noise;
  for (unsigned x = 12345; noise.size() < 70'000;) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 24);
  }
  const std::pair<std::string, std::string> contents[] = {
      {"one byte", "a"},
      {"runs", std::string(100'000, 'z')},
      {"numbers", varied},
      {"incompressible", noise},
  };
  for (const auto& [label, data] : contents) {
    const std::string bytes = zip_test::zip_bytes({{"e", data}});
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{1} << 20}) {
      auto package = ooxml::Package::open_memory(bytes);
      ASSERT_TRUE(package.has_value());
      std::string out;
      const Status read = package->stream(0, piece, [&](std::string_view p) {
        EXPECT_LE(p.size(), piece);
        out.append(p);
        return true;
      });
      ASSERT_TRUE(read.has_value()) << label << " " << piece << ": " << read.error();
      EXPECT_EQ(out, data) << label << " " << piece;
    }
  }
}

TEST(OoxmlPackage, an_entry_whose_bytes_disagree_with_its_checksum_fails) {
  const std::string data(50'000, 'q');
  std::string bytes = zip_test::zip_bytes({{"doc.xml", data}});
  // The CRC-32 field of the central directory record (and of the local
  // header, which carries the same value) changed by one bit.
  for (const std::string_view signature :
       {std::string_view("PK\x01\x02", 4), std::string_view("PK\x03\x04", 4)}) {
    const std::size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    const std::size_t crc_at = at + (signature[2] == 1 ? 16 : 14);
    bytes[crc_at] = static_cast<char>(bytes[crc_at] ^ 0x01);
  }
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value()) << package.error();
  const auto read = package->read("doc.xml");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "archive entry doc.xml: CRC error");
}

TEST(OoxmlPaths, targets_resolve_against_the_parts_folder) {
  struct Case {
    std::string folder, target, part;
  };
  for (const Case& c :
       {Case{"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        Case{"xl", "/xl/sharedStrings.xml", "xl/sharedStrings.xml"},
        Case{"ppt/slides", "../slideLayouts/l1.xml", "ppt/slideLayouts/l1.xml"},
        Case{"", "word/document.xml", "word/document.xml"},
        Case{"a", "../../../etc/passwd", "etc/passwd"}, Case{"a", "./b/./c.xml", "a/b/c.xml"}}) {
    EXPECT_EQ(ooxml::resolve_target(c.folder, c.target), c.part) << c.folder << " " << c.target;
  }
  EXPECT_EQ(ooxml::relationships_part("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(ooxml::relationships_part(""), "_rels/.rels");
  EXPECT_EQ(ooxml::part_folder("word/document.xml"), "word");
}

TEST(OoxmlXml, document_type_declarations_are_refused_before_any_entity_is_defined) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><lolz>&lol2;</lolz>";
  EXPECT_EQ(ooxml::parse_xml(laughs).error(), "XML document type declarations are not allowed");
  EXPECT_FALSE(ooxml::parse_xml("<a><b></a>").has_value());
  const auto ok = ooxml::parse_xml("<w:document xmlns:w=\"u\"><w:body a:x=\"1\"/></w:document>");
  ASSERT_TRUE(ok.has_value());
  const auto body = ooxml::child(ooxml::child(**ok, "document"), "body");
  EXPECT_EQ(ooxml::local_name(body), "body");
  EXPECT_EQ(ooxml::attribute(body, "x"), "1");
}

TEST(OoxmlXml, relationships_are_read_by_id_with_resolved_targets) {
  const std::string bytes = zip_test::zip_bytes(
      {{"xl/workbook.xml", "<workbook/>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"r\"><Relationship Id=\"rId1\" Type=\"t/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"t/hyperlink\" "
        "Target=\"https://example.test/\" TargetMode=\"External\"/></Relationships>"}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  const auto rels = ooxml::read_relationships(*package, "xl/workbook.xml");
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels.at("rId1").target, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(rels.at("rId1").type, "t/worksheet");
  EXPECT_TRUE(rels.at("rId2").external);
  EXPECT_EQ(rels.at("rId2").target, "https://example.test/");
  EXPECT_TRUE(ooxml::read_relationships(*package, "other.xml").empty());
}

}  // namespace
