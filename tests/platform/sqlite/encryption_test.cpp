// Keyed files against independent peers: Debian's sqlite3 command cannot read
// them, openssl decrypts their first page with the raw key, and only the right
// key reopens them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using platform::sqlite::Connection;
using platform::sqlite::OpenMode;
using platform::sqlite::Options;
using platform::sqlite::RawKey;
using sqlite_test::exec_or_throw;
using sqlite_test::key_from;
using sqlite_test::keyed;
using sqlite_test::open_or_throw;
using sqlite_test::quoted;
using sqlite_test::rows_of;
using sqlite_test::run;
using sqlite_test::TempDir;

// The length is given because the header ends in a zero byte: 15 characters and the zero make 16,
// while a view built from the bare literal would stop at 15.
constexpr std::string_view plain_header("SQLite format 3\0", 16);

// The page geometry SQLCipher 4 uses by default: 4096-byte pages whose last 80
// bytes are reserved for a 16-byte IV and a 64-byte HMAC-SHA512, and a 16-byte
// salt in place of the first 16 bytes of the plain header.
constexpr std::size_t page_bytes = 4096;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t reserve_bytes = 80;
// 4096 - 80 = 4016, so the IV takes bytes 4016 to 4031 and the HMAC bytes 4032 to 4095.
constexpr std::size_t iv_offset = page_bytes - reserve_bytes;
constexpr std::size_t iv_bytes = 16;

// The connection is local and goes out of scope before the function returns, so callers look at
// the file only after the writer is done with it.
void write_sample(const std::filesystem::path& path, const Options& options) {
  Connection db = open_or_throw(path, options);
  exec_or_throw(db,
                "CREATE TABLE meeting_notes_marker(id INTEGER PRIMARY KEY, body TEXT);"
                "INSERT INTO meeting_notes_marker(body) VALUES ('first'), ('second');");
}

// A file shorter than n gives all the bytes it has, so the comparison fails instead of reading
// past the end.
std::string first_bytes(const std::filesystem::path& path, std::size_t n) {
  const std::vector<std::uint8_t> bytes = sqlite_test::read_bytes(path);
  return std::string(bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// The sqlite3 command is a second SQLite implementation with no cipher: it reads
// the plain file and reports an encrypted one as not a database.
TEST(sqlite_encryption, keyed_file_is_unreadable_to_the_sqlite3_command) {
  struct Case {
    std::string_view name;
    // Without a value the file is written as a plain SQLite file.
    std::optional<RawKey> key;
    bool cli_reads_it;
  };
  const Case cases[] = {
      {"keyed", key_from(1), false},
      {"plain", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("notes.db");
    Options options;
    options.key = c.key;
    write_sample(path, options);

    // An equality of two truths: the plain header must be there for the plain file and must be
    // absent for the keyed one, which starts with its salt.
    EXPECT_EQ(first_bytes(path, plain_header.size()) == plain_header, c.cli_reads_it);
    const auto cli = run("sqlite3 " + quoted(path.string()) +
                         " 'SELECT body FROM meeting_notes_marker ORDER BY id'");
    if (c.cli_reads_it) {
      EXPECT_EQ(cli.status, 0) << cli.output;
      EXPECT_EQ(cli.output, "first\nsecond\n");
    } else {
      EXPECT_NE(cli.status, 0);
      EXPECT_NE(cli.output.find("file is not a database"), std::string::npos) << cli.output;
      // Besides failing, the command must not have printed any stored text.
      EXPECT_EQ(cli.output.find("first"), std::string::npos);
    }
  }
}

TEST(sqlite_encryption, only_the_right_key_reopens_a_file) {
  struct Case {
    std::string_view name;
    std::optional<RawKey> written_with;
    std::optional<RawKey> read_with;
    // Without a value, opening is expected to succeed and the rows are read back.
    std::optional<std::string_view> error;
  };
  const Case cases[] = {
      {"same key", key_from(1), key_from(1), std::nullopt},
      {"other key", key_from(1), key_from(2), "file is not a database"},
      {"key with one bit flipped", key_from(1),
       [] {
         // Flips the lowest bit of the last of the 32 key bytes; a key this close must fail just
         // like an unrelated one.
         RawKey k = key_from(1);
         k[31] ^= 0x01;
         return k;
       }(),
       "file is not a database"},
      {"no key for a keyed file", key_from(1), std::nullopt, "file is not a database"},
      {"plain file without key", std::nullopt, std::nullopt, std::nullopt},
      {"key for a plain file", std::nullopt, key_from(1), "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("notes.db");
    Options write_options;
    write_options.key = c.written_with;
    write_sample(path, write_options);

    Options read_options;
    read_options.key = c.read_with;
    // Keeps a wrong path from passing unnoticed as a new, empty database.
    read_options.mode = OpenMode::open_existing;
    auto db = Connection::open(path, read_options);
    // A wrong key has to show when the file is opened, not at the first query.
    ASSERT_EQ(db.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(db.error(), *c.error);
      continue;
    }
    const auto rows = rows_of(*db, "SELECT id, body FROM meeting_notes_marker ORDER BY id");
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // rows_of gives one string per row with the columns joined by a bar.
    EXPECT_EQ(*rows, (std::vector<std::string>{"1|first", "2|second"}));
  }
}

// Decrypts page 1 with openssl from the layout alone: the raw key is the
// AES-256-CBC key, the IV sits at the start of the page's reserved tail, and the
// plain page continues the SQLite header after the salt.
TEST(sqlite_encryption, openssl_decrypts_page_one_with_the_raw_key) {
  TempDir dir;
  const auto path = dir.file("notes.db");
  const RawKey key = key_from(0x40);
  write_sample(path, keyed(key));

  const std::vector<std::uint8_t> file = sqlite_test::read_bytes(path);
  // The slices below rely on a complete first page.
  ASSERT_GE(file.size(), page_bytes);
  EXPECT_EQ(file.size() % page_bytes, 0u);

  // Bytes 16 to 4015, which is 4000 bytes or exactly 250 AES blocks. The salt before them and the
  // reserved tail after them are not part of the cipher text.
  const std::vector<std::uint8_t> cipher_text(file.begin() + salt_bytes, file.begin() + iv_offset);
  const std::vector<std::uint8_t> iv(file.begin() + iv_offset, file.begin() + iv_offset + iv_bytes);
  const auto cipher_path = dir.file("page1.bin");
  const auto plain_path = dir.file("page1.plain");
  sqlite_test::write_bytes(cipher_path, cipher_text);

  const auto decrypt = [&](const RawKey& with) {
    // With -K and -iv openssl takes the key and IV as hex and derives nothing from a password. The
    // page carries no padding, so without -nopad openssl would try to check and strip some from
    // the last block.
    return run("openssl enc -d -aes-256-cbc -nopad -K " + core::encoding::hex_encode(with) +
               " -iv " + core::encoding::hex_encode(iv) + " -in " + quoted(cipher_path.string()) +
               " -out " + quoted(plain_path.string()));
  };
  const auto decrypted = decrypt(key);
  ASSERT_EQ(decrypted.status, 0) << decrypted.output;
  const std::vector<std::uint8_t> plain = sqlite_test::read_bytes(plain_path);
  ASSERT_EQ(plain.size(), cipher_text.size());

  // Offsets below are the plain header's, minus the 16 bytes the salt replaced.
  EXPECT_EQ(plain[0], 0x10);  // page size 4096, big-endian, header bytes 16..17
  EXPECT_EQ(plain[1], 0x00);
  // Header byte 20 is found at index 20 - 16 = 4.
  EXPECT_EQ(plain[4], reserve_bytes);  // header byte 20: reserved bytes per page
  const std::string text(plain.begin(), plain.end());
  // SQLite keeps the text of each CREATE statement in its schema table, whose root is page 1, so
  // the statement can be found in the decrypted bytes.
  EXPECT_NE(text.find("CREATE TABLE meeting_notes_marker(id INTEGER PRIMARY KEY, body TEXT)"),
            std::string::npos);

  // The same bytes under another key decrypt to noise.
  ASSERT_EQ(decrypt(key_from(0x41)).status, 0);
  // With no padding to check, openssl exits with 0 even for a wrong key, so only the content can
  // tell. This second run overwrote the output file, which is why it is read again.
  const std::vector<std::uint8_t> noise = sqlite_test::read_bytes(plain_path);
  EXPECT_EQ(std::string(noise.begin(), noise.end()).find("meeting_notes_marker"),
            std::string::npos);
}

TEST(sqlite_encryption, reports_cipher_version_4_5_5) {
  TempDir dir;
  Connection db = open_or_throw(dir.file("v.db"), keyed(key_from(1)));
  const auto rows = rows_of(db, "PRAGMA cipher_version");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const std::string& version = rows->front();
  // The library appends its edition after a space ("4.5.5 community").
  EXPECT_EQ(version.substr(0, version.find(' ')), "4.5.5") << version;
}

TEST(sqlite_encryption, new_files_are_private) {
  struct Case {
    std::string_view name;
    std::optional<RawKey> key;
  };
  const Case cases[] = {{"keyed", key_from(1)}, {"plain", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("private.db");
    Options options;
    options.key = c.key;
    write_sample(path, options);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Exactly read and write for the owner, whether or not the content is encrypted.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(sqlite_encryption, open_modes) {
  struct Case {
    std::string_view name;
    OpenMode mode;
    bool file_exists;
    std::optional<std::string_view> open_error;
    // Looked at only when opening succeeded; the read-only case opens well and fails at its first
    // write.
    std::optional<std::string_view> write_error;
  };
  const Case cases[] = {
      {"create missing", OpenMode::create_or_open, false, std::nullopt, std::nullopt},
      {"create existing", OpenMode::create_or_open, true, std::nullopt, std::nullopt},
      {"existing", OpenMode::open_existing, true, std::nullopt, std::nullopt},
      {"existing but missing", OpenMode::open_existing, false, "unable to open database file",
       std::nullopt},
      {"read-only", OpenMode::read_only, true, std::nullopt,
       "attempt to write a readonly database"},
      {"read-only but missing", OpenMode::read_only, false, "unable to open database file",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("modes.db");
    // Written with the same key that opens it below, so the mode alone decides the outcome.
    if (c.file_exists) write_sample(path, keyed(key_from(3)));
    Options options = keyed(key_from(3));
    options.mode = c.mode;
    auto db = Connection::open(path, options);
    ASSERT_EQ(db.has_value(), !c.open_error.has_value());
    if (c.open_error) {
      EXPECT_EQ(db.error(), *c.open_error);
      // The cases that fail to open start without a file, and the failed attempt must not leave
      // one behind.
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    // The sample has no table named extra, so this is a real write in every mode and not a
    // statement that finds nothing to do.
    const Status written = db->exec("CREATE TABLE IF NOT EXISTS extra(x)");
    ASSERT_EQ(written.has_value(), !c.write_error.has_value());
    if (c.write_error) {
      EXPECT_EQ(written.error(), *c.write_error);
    }
  }
}

// A file the sqlite3 command wrote opens without a key.
TEST(sqlite_encryption, reads_a_plain_file_from_the_sqlite3_command) {
  TempDir dir;
  const auto path = dir.file("cli.db");
  // The SQL stands in double quotes for the shell, so the single quotes around the text reach
  // sqlite3 unchanged.
  const auto made = run("sqlite3 " + quoted(path.string()) +
                        " \"CREATE TABLE t(x); INSERT INTO t VALUES ('from the cli');\"");
  ASSERT_EQ(made.status, 0) << made.output;
  Options options;
  // Fails if the command made no file at this path, where the creating mode would open an empty
  // database.
  options.mode = OpenMode::open_existing;
  Connection db = open_or_throw(path, options);
  const auto rows = rows_of(db, "SELECT x FROM t");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(*rows, std::vector<std::string>{"from the cli"});
}

}  // namespace
