// Helpers shared by the SQLCipher connection tests: a private temporary folder
// per test, a command runner for the real peers (sqlite3, openssl, nm), and
// small builders for keys and rows.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace sqlite_test {

using ::test_support::read_file;
using ::test_support::TempDir;
using ::test_support::write_file;


// A path or value in single quotes for a command line.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct CommandResult {
  int status = -1;  // as pclose reports it
  std::string output;
};

// Runs a command line the test built from fixed text and quoted values, with
// standard error joined to standard output.
inline CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  result.status = pclose(pipe);
  return result;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A key whose bytes count up from `first`, so two keys differ when `first` does.
inline platform::sqlite::RawKey key_from(std::uint8_t first) {
  platform::sqlite::RawKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

inline platform::sqlite::Options keyed(const platform::sqlite::RawKey& key) {
  platform::sqlite::Options options;
  options.key = key;
  return options;
}

// Opens `path`; a failure ends the test (GoogleTest reports the exception).
inline platform::sqlite::Connection open_or_throw(const std::filesystem::path& path,
                                                  const platform::sqlite::Options& options = {}) {
  auto db = platform::sqlite::Connection::open(path, options);
  if (!db.has_value()) throw std::runtime_error("open " + path.string() + ": " + db.error());
  return std::move(db).value();
}

// Runs `sql`; a failure ends the test.
inline void exec_or_throw(platform::sqlite::Connection& db, const std::string& sql) {
  const Status done = db.exec(sql);
  if (!done.has_value()) throw std::runtime_error(sql + ": " + done.error());
}

// Every row of `sql` with each column read as text ("NULL" for null), columns
// joined by '|': a compact form to compare whole results in one expectation.
inline Result<std::vector<std::string>> rows_of(platform::sqlite::Connection& db,
                                                const std::string& sql) {
  BV_ASSIGN_OR_RETURN(auto statement, db.prepare(sql));
  std::vector<std::string> rows;
  BV_TRY(statement.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    std::string line;
    for (int c = 0; c < row.column_count(); ++c) {
      if (c > 0) line += '|';
      line += row.is_null(c) ? std::string("NULL") : row.column_text(c);
    }
    rows.push_back(std::move(line));
    return {};
  }));
  return rows;
}

}  // namespace sqlite_test
