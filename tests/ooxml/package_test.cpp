/*
 * Checks how the office package reader opens an archive, unpacks its entries under size limits and
 * follows relationship parts from one entry to another. Archives are built in memory by
 * zip_test::zip_bytes and handed to Package::open_memory; one test also writes files to a
 * temporary folder and goes through Package::open. Opening and reading fail separately, and
 * several tests depend on which of the two steps reports the error. The last tests pass an opened
 * package to the relationship functions, which turn ids and relative targets into part names.
 */
#include "ooxml/package.h"

#include <gtest/gtest.h>

#include <string>

#include "ooxml/relationships.h"
#include "ooxml/support/zip_writer.h"
#include "support/files.h"

namespace {

TEST(OoxmlPackage, reads_entries_by_name_and_index) {
  const std::string bytes = zip_test::zip_bytes({{"a.txt", "alpha"}, {"dir/b.xml", "<b/>"}});
  auto package = ooxml::Package::open_memory(bytes);
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // called on a package that holds a value.
  ASSERT_TRUE(package.has_value()) << package.error();
  ASSERT_EQ(package->entry_count(), 2u);
  EXPECT_EQ(package->entry_name(1), "dir/b.xml");
  EXPECT_EQ(package->find("dir/b.xml"), 1u);
  EXPECT_FALSE(package->find("missing").has_value());
  EXPECT_EQ(package->read("a.txt").value(), "alpha");
  // The explicit size_t selects the overload that reads by index; entry 1 is the second one, as
  // indexes start at 0.
  EXPECT_EQ(package->read(std::size_t{1}).value(), "<b/>");
  EXPECT_EQ(package->read("missing").error(), ooxml::package_missing_part_error);
}

// The start of a compound file (the container of the older binary formats and
// of encrypted office files), its directory naming `stream` in UTF-16LE after
// some padding, as a directory sector may lie anywhere in the file.
std::string compound_file(std::string_view stream, std::size_t padding) {
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  bytes += std::string(padding, '\0');
  // Each ASCII character followed by a zero byte is its UTF-16LE form, so "Wo" becomes W, 0, o, 0.
  for (const char c : stream) {
    bytes += c;
    bytes += '\0';
  }
  return bytes + std::string(512, '\0');
}

TEST(OoxmlPackage, a_file_that_is_no_archive_says_what_it_is) {
  test_support::TempDir dir("ooxml-open");
  struct Case {
    std::string name;
    std::string bytes;
    std::string_view error;
  };
  // The archive cut to 40 bytes ends inside its first local header: 30 fixed bytes, then 10 of the
  // 17 in the entry name. The padding of the locked.docx case puts the stream name at offset 8 +
  // 65,523 = 65,531, so five of its bytes lie before the 65,536 boundary and the rest after it. A
  // search that looks at each piece alone would miss it.
  const Case cases[] = {
      {"text.docx", "plain text, not a zip", ooxml::package_damaged_error},
      {"cut.docx", zip_test::zip_bytes({{"word/document.xml", "<w:document/>"}}).substr(0, 40),
       ooxml::package_damaged_error},
      // Encrypted: the name may come in any piece of the file, here across
      // the 64 KiB pieces it is read in.
      {"locked.docx", compound_file("EncryptedPackage", 65'536 - 8 - 5),
       ooxml::package_encrypted_error},
      {"locked-early.xlsx", compound_file("EncryptedPackage", 200), ooxml::package_encrypted_error},
      {"old.doc.docx", compound_file("WordDocument", 200), ooxml::package_legacy_format_error},
  };
  for (const Case& c : cases) {
    test_support::write_file(dir.file(c.name), c.bytes);
    // The same bytes go in by path and from memory, and both ways of opening must give the same
    // error.
    EXPECT_EQ(ooxml::Package::open(dir.file(c.name)).error(), c.error) << c.name;
    EXPECT_EQ(ooxml::Package::open_memory(c.bytes).error(), c.error) << c.name;
  }
  // A path with no file behind it reports the damaged error too, not one of its own.
  EXPECT_EQ(ooxml::Package::open(dir.file("missing.docx")).error(), ooxml::package_damaged_error);
}

TEST(OoxmlPackage, inflation_stops_at_each_cap) {
  // 4 MiB of one byte deflates about a thousand times: the shape of a zip bomb.
  const std::string bomb(std::size_t{4} << 20, 'a');
  // Products of a counter give text that still compresses, but far less than one repeated byte, so
  // it passes the default ratio cap. The loop stops at 1.5 MiB, where i * 7919 is near 1.2
  // billion; a much longer text would take the product past the range of int.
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
  // The second case raises ratio_free_bytes to 8 MiB, above the 4 MiB the entry unpacks to, so the
  // entry that fails in the first case now reads whole. The exact messages are compared, so
  // rewording one in the reader or changing its default ratio of 200 means changing it here.
  const Case cases[] = {
      {"ratio",
       {},
       {{"bomb.xml", bomb}},
       "bomb.xml",
       "the file is too large to read: one of its parts unpacks to more than 200 times its "
       "packed size"},
      {"ratio allows a small entry",
       {.ratio_free_bytes = std::size_t{8} << 20},
       {{"bomb.xml", bomb}},
       "bomb.xml",
       ""},
      {"entry cap",
       {.max_entry_bytes = 1000},
       {{"v.xml", varied}},
       "v.xml",
       "the file is too large to read: one of its parts unpacks to more than 1000 bytes"},
      {"varied text passes", {}, {{"v.xml", varied}}, "v.xml", ""},
  };
  for (const Case& c : cases) {
    const std::string bytes = zip_test::zip_bytes(c.entries);
    auto package = ooxml::Package::open_memory(bytes, c.limits);
    // Opening has to succeed even for the entries that break a cap, since the limits are expected
    // to stop the read and not the open.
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
  // Each part is 600,000 bytes, so the first read fits under 1,000,000 and the second would bring
  // the sum to 1,200,000. The large ratio_free_bytes keeps the ratio cap out of the way, which a
  // run of one letter would otherwise hit first.
  auto package = ooxml::Package::open_memory(
      bytes, ooxml::Limits{.max_total_bytes = 1'000'000, .ratio_free_bytes = 1u << 30});
  ASSERT_TRUE(package.has_value());
  EXPECT_TRUE(package->read("a").has_value());
  EXPECT_EQ(package->read("b").error(),
            "the file is too large to read: its parts unpack to more than 1000000 bytes");
}

TEST(OoxmlPackage, streaming_hands_over_pieces_and_stops_when_asked) {
  // At no more than 8192 bytes a piece, the whole entry would need at least 13 pieces, so a count
  // of 3 shows that the stream ended early.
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
                        // Returns true for pieces one and two and false for the third. Stopping
                        // this way is not an error: stream still returns a value.
                        return pieces < 3;
                      },
                      &opened)
                  .has_value());
  EXPECT_TRUE(opened);
  EXPECT_EQ(pieces, 3u);
  EXPECT_LE(total, 3u * 8192);
}

TEST(OoxmlPackage, a_damaged_archive_fails_to_open_or_to_read) {
  // The unsigned product wraps modulo 2^32, which is well defined and scatters the digits. The
  // packed entry therefore stays tens of thousands of bytes long, and the range damaged below
  // falls inside its data and not in the directory at the end.
  std::string varied;
  for (unsigned i = 0; varied.size() < 200'000; ++i)
    varied += std::to_string(i * 2654435761u) + ";";
  const std::string whole = zip_test::zip_bytes({{"doc.xml", varied}});
  std::string corrupted = whole;
  // XOR with a nonzero value changes every byte in the range, whatever it held before.
  for (std::size_t i = 1000; i < 1400; ++i) corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5A);
  auto damaged = ooxml::Package::open_memory(corrupted);
  ASSERT_TRUE(damaged.has_value()) << damaged.error();  // the directory is intact
  EXPECT_EQ(damaged->read("doc.xml").error(), ooxml::package_part_damaged_error);

  const std::string cut = whole.substr(0, whole.size() / 2);
  EXPECT_FALSE(ooxml::Package::open_memory(cut).has_value());  // no central directory
}

TEST(OoxmlPackage, deflated_entries_read_back_whole_in_pieces_of_any_size) {
  std::string varied;
  for (unsigned i = 0; varied.size() < 300'000; ++i)
    varied += std::to_string(i * 2654435761u) + ";";
  std::string noise;
  // A linear congruential generator with a fixed start, so each run gets the same bytes. The top
  // byte is taken because the low bits of such a generator repeat after short cycles, which
  // deflate could exploit.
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
    // The sizes run from a single byte to 1 MiB, which is larger than any of the contents; 7 makes
    // the piece borders fall at odd places in the data.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{1} << 20}) {
      auto package = ooxml::Package::open_memory(bytes);
      ASSERT_TRUE(package.has_value());
      std::string out;
      const Status read = package->stream(0, piece, [&](std::string_view p) {
        // The size asked for is an upper bound, and a piece may be shorter; only the joined result
        // has to match.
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
    // The CRC-32 lies 16 bytes into a central directory record and 14 bytes into a local header;
    // the third signature byte, 1 or 3, tells them apart.
    const std::size_t crc_at = at + (signature[2] == 1 ? 16 : 14);
    bytes[crc_at] = static_cast<char>(bytes[crc_at] ^ 0x01);
  }
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value()) << package.error();
  const auto read = package->read("doc.xml");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), ooxml::package_part_damaged_error);
}

TEST(OoxmlPaths, targets_resolve_against_the_parts_folder) {
  struct Case {
    std::string folder, target, part;
  };
  // A leading slash starts at the package root and ignores the folder. Each ".." removes one
  // folder, and those left over at the root are dropped: from "a", three of them leave
  // "etc/passwd" inside the package.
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

TEST(OoxmlRelationships, are_read_by_id_with_resolved_targets) {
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
  // An external target is kept as written and is not joined to the folder "xl".
  EXPECT_EQ(rels.at("rId2").target, "https://example.test/");
  // A part without a relationships entry gives an empty map and not an error.
  EXPECT_TRUE(ooxml::read_relationships(*package, "other.xml").empty());
}

TEST(OoxmlRelationships, a_part_naming_more_than_the_cap_keeps_the_first_ones) {
  std::string rels = "<Relationships>";
  // The ids are all different, so no entry replaces another and the size of the map equals the
  // number of relationships kept.
  for (std::size_t i = 0; i < ooxml::max_relationships + 10; ++i) {
    rels += "<Relationship Id=\"r" + std::to_string(i) + "\" Target=\"s.xml\"/>";
  }
  rels += "</Relationships>";
  const std::string bytes = zip_test::zip_bytes({{"_rels/.rels", rels}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  const auto read = ooxml::read_relationships(*package, "");
  EXPECT_EQ(read.size(), ooxml::max_relationships);
  EXPECT_TRUE(read.contains("r0"));
  // Ids count from r0, so the last one kept is max_relationships - 1 and this is the first one
  // past the cap.
  EXPECT_FALSE(read.contains("r" + std::to_string(ooxml::max_relationships)));
}

TEST(OoxmlRelationships, the_main_part_is_the_office_document_relationship) {
  const std::string bytes =
      zip_test::zip_bytes({{"_rels/.rels",
                            "<Relationships><Relationship Id=\"a\" Type=\"x/officeDocument\" "
                            "Target=\"/docs/main.xml\"/></Relationships>"}});
  auto package = ooxml::Package::open_memory(bytes);
  ASSERT_TRUE(package.has_value());
  // The target differs from the fallback passed as second argument, so this result can only come
  // from the relationship. Its type has a short made-up prefix, so a match on the full schema
  // address would not find it.
  EXPECT_EQ(ooxml::main_part(*package, "word/document.xml"), "docs/main.xml");
  const std::string none = zip_test::zip_bytes({{"a.xml", "<a/>"}});
  auto plain = ooxml::Package::open_memory(none);
  ASSERT_TRUE(plain.has_value());
  // With no package relationships to consult, the fallback name comes back unchanged.
  EXPECT_EQ(ooxml::main_part(*plain, "word/document.xml"), "word/document.xml");
}

}  // namespace
