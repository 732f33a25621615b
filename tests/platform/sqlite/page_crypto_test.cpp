// The bundled library's page crypto provider against the library's stock
// OpenSSL provider and against independent peers: files written by either are
// read by the other (rollback journal and WAL, several cipher settings, rekey);
// python3's hmac recomputes every page's MAC and openssl decrypts pages with
// the raw key; a changed byte fails its page; no two pages share an IV.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "platform/sqlite/sqlcipher/cipher_provider.h"
#include "platform/sqlite/test_support.h"

namespace page_crypto_test {

using sqlite_test::quoted;
using sqlite_test::run;
using sqlite_test::TempDir;

enum class Provider { kept, stock };

const char* provider_name(Provider p) { return p == Provider::kept ? "kept" : "stock"; }

// Connections opened while an object lives use `p`; the kept provider again after.
class UsingProvider {
 public:
  explicit UsingProvider(Provider p) { select(p); }
  ~UsingProvider() { select(Provider::kept); }
  UsingProvider(const UsingProvider&) = delete;
  UsingProvider& operator=(const UsingProvider&) = delete;

  static void select(Provider p) {
    if (bv_sqlcipher_use_stock_page_crypto(p == Provider::stock ? 1 : 0) != SQLITE_OK) {
      throw std::runtime_error("selecting the page crypto provider failed");
    }
  }
};

std::string key_hex(std::uint8_t first) {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return core::encoding::hex_encode(key);
}

// One raw connection; the provider is the one selected when it was opened. The
// kept provider is selected whenever no stock connection is being opened, so a
// kept connection selects nothing: selecting re-registers the provider, which
// must not race with connections opened on other threads.
class Db {
 public:
  Db(const std::filesystem::path& path, Provider provider, const std::string& hex_key,
     const std::string& settings = "") {
    std::optional<UsingProvider> using_provider;
    if (provider == Provider::stock) using_provider.emplace(provider);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("open " + path.string());
    }
    const std::string key = "x'" + hex_key + "'";
    if (sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
      throw std::runtime_error("key " + path.string());
    }
    if (!settings.empty()) exec(settings);
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs `sql`; the library's message on failure.
  std::string try_exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string text = rc == SQLITE_OK ? "" : (message != nullptr ? message : "error");
    sqlite3_free(message);
    return text;
  }

  void exec(const std::string& sql) {
    const std::string failure = try_exec(sql);
    if (!failure.empty()) throw std::runtime_error(sql + ": " + failure);
  }

  // The first column of the first row as text; throws when the query fails.
  std::string text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    const int rc = sqlite3_step(statement);
    std::string out;
    if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Rows whose bodies span pages: `count` rows of about 700 bytes from `first`,
// each starting with a findable marker.
void add_rows(Db& db, int first, int count) {
  db.exec("CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY, body TEXT)");
  db.exec("BEGIN");
  for (int i = first; i < first + count; ++i) {
    char marker[32];
    std::snprintf(marker, sizeof marker, "marker-%05d-", i);
    db.exec("INSERT INTO notes(id, body) VALUES (" + std::to_string(i) + ", '" + marker +
            std::string(700, static_cast<char>('a' + i % 26)) + "')");
  }
  db.exec("COMMIT");
}

// The rows' count and a checksum of their bodies, as one line.
std::string digest(Db& db) {
  return db.text(
      "SELECT count(*) || ':' || sum(length(body)) || ':' || sum(unicode(substr(body, 701, 1)) * "
      "id) FROM notes");
}

struct Settings {
  std::string_view name;
  std::string sql;  // run right after keying
  std::size_t page_bytes;
  std::size_t reserve_bytes;
  std::size_t mac_bytes;
  std::string_view hmac_digest;  // python's name for the page MAC's digest
  std::string_view kdf_digest;   // python's name for the MAC key derivation's digest
};

const Settings default_settings{"default", "", 4096, 80, 64, "sha512", "sha512"};

const std::vector<Settings>& all_settings() {
  static const std::vector<Settings> settings = {
      default_settings,
      {"hmac sha256", "PRAGMA cipher_hmac_algorithm = HMAC_SHA256;", 4096, 48, 32, "sha256",
       "sha512"},
      {"version 3 (sha1, 1 KB pages)", "PRAGMA cipher_compatibility = 3;", 1024, 48, 20, "sha1",
       "sha1"},
  };
  return settings;
}

TEST(sqlite_page_crypto, files_cross_between_the_stock_and_the_kept_provider) {
  struct Direction {
    Provider writer;
    Provider reader;
  };
  const Direction directions[] = {{Provider::stock, Provider::kept},
                                  {Provider::kept, Provider::stock}};
  const std::string key = key_hex(0x20);
  for (const Settings& s : all_settings()) {
    for (const std::string_view journal : {"DELETE", "WAL"}) {
      for (const Direction& d : directions) {
        SCOPED_TRACE(std::string(s.name) + ", " + std::string(journal) + ", " +
                     provider_name(d.writer) + " writes, " + provider_name(d.reader) + " reads");
        TempDir dir;
        const auto path = dir.file("notes.db");
        const std::string settings = s.sql + "PRAGMA journal_mode = " + std::string(journal) + ";";
        {
          Db writer(path, d.writer, key, settings);
          add_rows(writer, 0, 60);
          // Some pages rewritten in a second transaction, a few freed.
          writer.exec("UPDATE notes SET body = upper(body) WHERE id % 3 = 0");
          writer.exec("DELETE FROM notes WHERE id % 7 = 0");
          const std::string written = digest(writer);

          // With WAL and no checkpoint the writer's last pages stay in the log
          // while it is open: the reader decrypts them from there.
          writer.exec("PRAGMA wal_autocheckpoint = 0");
          add_rows(writer, 100, 20);
          Db reader(path, d.reader, key, s.sql);
          EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
          EXPECT_EQ(digest(reader), digest(writer));
          EXPECT_NE(digest(reader), written);

          // And back: the reader's own writes are read by the writer's provider.
          add_rows(reader, 200, 30);
          EXPECT_EQ(digest(writer), digest(reader));
        }
        Db again(path, d.writer, key, s.sql);
        EXPECT_EQ(again.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(again.text("SELECT count(*) FROM notes"), "101");
      }
    }
  }
}

TEST(sqlite_page_crypto, rekey_under_either_provider_is_read_by_the_other) {
  const std::string old_key = key_hex(0x30);
  const std::string new_key = key_hex(0x31);
  for (const Provider rekeyer : {Provider::kept, Provider::stock}) {
    const Provider other = rekeyer == Provider::kept ? Provider::stock : Provider::kept;
    SCOPED_TRACE(std::string(provider_name(rekeyer)) + " rekeys");
    TempDir dir;
    const auto path = dir.file("notes.db");
    std::string before;
    {
      Db db(path, other, old_key);
      add_rows(db, 0, 80);
      before = digest(db);
    }
    {
      // One connection reads pages under the old key and writes them under the
      // new one, switching keys page by page.
      Db db(path, rekeyer, old_key);
      db.exec("PRAGMA rekey = \"x'" + new_key + "'\"");
      EXPECT_EQ(digest(db), before);
      add_rows(db, 500, 5);
    }
    for (const Provider reader : {Provider::kept, Provider::stock}) {
      Db with_new(path, reader, new_key);
      EXPECT_EQ(with_new.text("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(with_new.text("SELECT count(*) FROM notes"), "85");
      Db with_old(path, reader, old_key);
      EXPECT_EQ(with_old.try_exec("SELECT count(*) FROM notes"), "file is not a database");
    }
  }
}

// Recomputes the MAC of every page with python3's hashlib and hmac from the file
// and the raw key alone; prints the number of pages and of mismatches.
std::string python_page_mac_check(const std::filesystem::path& path, const std::string& hex_key,
                                  const Settings& s) {
  const std::string script =
      "import hashlib, hmac, struct, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "key = bytes.fromhex(sys.argv[2])\n"
      "ps, reserve, mac_sz = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])\n"
      "salt = data[:16]\n"
      "mac_key = hashlib.pbkdf2_hmac(sys.argv[7], key, bytes(b ^ 0x3a for b in salt), 2, 32)\n"
      "bad = 0\n"
      "pages = len(data) // ps\n"
      "for n in range(1, pages + 1):\n"
      "    page = data[(n - 1) * ps:n * ps]\n"
      "    body = page[16 if n == 1 else 0:ps - reserve + 16]\n"
      "    want = page[ps - reserve + 16:ps - reserve + 16 + mac_sz]\n"
      "    got = hmac.new(mac_key, body + struct.pack('<I', n), sys.argv[6]).digest()\n"
      "    bad += got != want\n"
      "print(pages, bad)\n";
  return run("python3 -c " + quoted(script) + " " + quoted(path.string()) + " " + hex_key + " " +
             std::to_string(s.page_bytes) + " " + std::to_string(s.reserve_bytes) + " " +
             std::to_string(s.mac_bytes) + " " + std::string(s.hmac_digest) + " " +
             std::string(s.kdf_digest))
      .output;
}

TEST(sqlite_page_crypto, python_recomputes_every_page_mac) {
  const std::string key = key_hex(0x50);
  for (const Settings& s : all_settings()) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    const auto path = dir.file("notes.db");
    {
      Db db(path, Provider::kept, key, s.sql);
      add_rows(db, 0, 40);
      db.exec("UPDATE notes SET body = upper(body) WHERE id % 2 = 0");
    }
    const std::size_t pages = std::filesystem::file_size(path) / s.page_bytes;
    ASSERT_GT(pages, 8u);
    EXPECT_EQ(python_page_mac_check(path, key, s), std::to_string(pages) + " 0\n");

    // The check itself tells a wrong key apart.
    EXPECT_EQ(python_page_mac_check(path, key_hex(0x51), s),
              std::to_string(pages) + " " + std::to_string(pages) + "\n");
  }
}

TEST(sqlite_page_crypto, openssl_decrypts_every_page_with_the_raw_key) {
  const std::string key = key_hex(0x60);
  const Settings& s = default_settings;
  TempDir dir;
  const auto path = dir.file("notes.db");
  {
    Db db(path, Provider::kept, key);
    add_rows(db, 0, 30);
  }
  const std::vector<std::uint8_t> file = sqlite_test::read_bytes(path);
  const std::size_t pages = file.size() / s.page_bytes;
  ASSERT_GT(pages, 4u);
  // Page 1 is the schema; the others hold the rows, five or so to a page.
  std::set<std::string> markers;
  for (std::size_t n = 2; n <= pages; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    const auto page = file.begin() + static_cast<std::ptrdiff_t>((n - 1) * s.page_bytes);
    const auto iv = page + static_cast<std::ptrdiff_t>(s.page_bytes - s.reserve_bytes);
    const auto cipher_path = dir.file("page.bin");
    const auto plain_path = dir.file("page.plain");
    sqlite_test::write_bytes(cipher_path, std::vector<std::uint8_t>(page, iv));
    const auto decrypted =
        run("openssl enc -d -aes-256-cbc -nopad -K " + key + " -iv " +
            core::encoding::hex_encode(std::vector<std::uint8_t>(iv, iv + 16)) + " -in " +
            quoted(cipher_path.string()) + " -out " + quoted(plain_path.string()));
    ASSERT_EQ(decrypted.status, 0) << decrypted.output;
    const std::string plain = test_support::read_file(plain_path);
    for (std::size_t at = plain.find("marker-"); at != std::string::npos;
         at = plain.find("marker-", at + 1)) {
      markers.insert(plain.substr(at, 12));
    }
  }
  EXPECT_EQ(markers.size(), 30u);
  EXPECT_EQ(*markers.begin(), "marker-00000");
  EXPECT_EQ(*markers.rbegin(), "marker-00029");
}

TEST(sqlite_page_crypto, a_changed_byte_fails_its_page) {
  struct Case {
    std::string_view name;
    std::size_t offset_in_page;
  };
  const Settings& s = default_settings;
  const std::size_t tail = s.page_bytes - s.reserve_bytes;
  const Case cases[] = {
      {"cipher text", 100},
      {"IV", tail + 3},
      {"MAC", tail + 16 + 5},
  };
  const std::string key = key_hex(0x70);
  for (const Provider reader : {Provider::kept, Provider::stock}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(provider_name(reader)) + " reads, changed " + std::string(c.name));
      TempDir dir;
      const auto path = dir.file("notes.db");
      {
        Db db(path, Provider::kept, key);
        add_rows(db, 0, 30);
      }
      std::vector<std::uint8_t> file = sqlite_test::read_bytes(path);
      ASSERT_GT(file.size(), 3 * s.page_bytes);
      file[2 * s.page_bytes + c.offset_in_page] ^= 0x01;  // page 3
      sqlite_test::write_bytes(path, file);

      Db db(path, reader, key);
      EXPECT_EQ(db.text("SELECT count(*) FROM sqlite_master"), "1");  // page 1 intact
      EXPECT_EQ(db.try_exec("SELECT sum(length(body)) FROM notes"),
                "database disk image is malformed");
    }
  }
}

// Each connection has contexts of its own; only the fetched methods are shared.
TEST(sqlite_page_crypto, connections_on_several_threads_write_sound_files) {
  constexpr int writers = 6;
  TempDir dir;
  std::vector<std::string> failures(writers);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < writers; ++t) {
      threads.emplace_back([&, t] {
        try {
          Db db(dir.file("w" + std::to_string(t) + ".db"), Provider::kept,
                key_hex(static_cast<std::uint8_t>(0x80 + t)));
          for (int round = 0; round < 10; ++round) add_rows(db, round * 20, 20);
        } catch (const std::exception& e) {
          failures[static_cast<std::size_t>(t)] = e.what();
        }
      });
    }
  }
  for (int t = 0; t < writers; ++t) {
    SCOPED_TRACE("writer " + std::to_string(t));
    EXPECT_EQ(failures[static_cast<std::size_t>(t)], "");
    Db db(dir.file("w" + std::to_string(t) + ".db"), Provider::stock,
          key_hex(static_cast<std::uint8_t>(0x80 + t)));
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.text("SELECT count(*) FROM notes"), "200");
  }
}

TEST(sqlite_page_crypto, no_two_pages_share_an_iv) {
  const Settings& s = default_settings;
  TempDir dir;
  const auto path = dir.file("notes.db");
  {
    Db db(path, Provider::kept, key_hex(0x10));
    // Thousands of pages, many written more than once, across many refills of
    // the random buffer.
    db.exec("CREATE TABLE blobs(id INTEGER PRIMARY KEY, body BLOB)");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
        "INSERT INTO blobs SELECT i, zeroblob(3000) FROM n");
    db.exec("UPDATE blobs SET body = randomblob(3000) WHERE id % 2 = 0");
  }
  const std::vector<std::uint8_t> file = sqlite_test::read_bytes(path);
  const std::size_t pages = file.size() / s.page_bytes;
  ASSERT_GE(pages, 2500u);
  std::set<std::string> ivs;
  for (std::size_t n = 1; n <= pages; ++n) {
    const std::size_t at = n * s.page_bytes - s.reserve_bytes;
    ivs.insert(std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 16)));
  }
  EXPECT_EQ(ivs.size(), pages);
}

}  // namespace page_crypto_test
