// The bundled SQLCipher must stay invisible to other code in the process:
// WebKitGTK brings the system's libsqlite3 into the same process, and neither
// may bind to the other's sqlite3_* functions.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite.h"
#include "platform/sqlite/test_support.h"

namespace {

using sqlite_test::run;

struct Symbol {
  std::string type;  // nm's letter: upper case global, lower case local
  std::string name;
};

// `nm` lines are "<address> <type> <name>", or "<type> <name>" for undefined ones.
std::vector<Symbol> symbols_of(const std::string& nm_output) {
  std::vector<Symbol> out;
  std::istringstream lines(nm_output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string w; words >> w;) parts.push_back(w);
    if (parts.size() >= 2) out.push_back({parts[parts.size() - 2], parts.back()});
  }
  return out;
}

bool is_sqlite_api(const std::string& name) { return name.rfind("sqlite3_", 0) == 0; }

// This program's file. /proc/self/exe is resolved here: in the nm command it
// would name nm itself.
std::string own_executable() {
  return sqlite_test::quoted(std::filesystem::read_symlink("/proc/self/exe").string());
}

// This test program is linked with -rdynamic, so every global symbol of its
// own code is exported, as a plugin-hosting executable would export it: the
// bundled library's functions must still not be among them.
TEST(sqlite_symbols, executable_exports_no_sqlite3_symbol) {
  // Opening a connection first makes sure the library is linked in, not dropped.
  sqlite_test::TempDir dir;
  ASSERT_TRUE(platform::sqlite::Connection::open(dir.file("x.db")).has_value());

  const auto dynamic = run("nm -D --defined-only " + own_executable());
  ASSERT_EQ(dynamic.status, 0) << dynamic.output;
  const std::vector<Symbol> exported = symbols_of(dynamic.output);
  bool exports_our_code = false;
  for (const Symbol& s : exported) {
    EXPECT_FALSE(is_sqlite_api(s.name)) << s.type << ' ' << s.name;
    if (s.name.find("platform6sqlite10Connection4open") != std::string::npos) {
      exports_our_code = true;
    }
  }
  // Proves the export table is the full one, so the check above means something.
  EXPECT_TRUE(exports_our_code);
}

// The full symbol table still has the library's functions, as local symbols.
TEST(sqlite_symbols, sqlite3_functions_are_local) {
  const auto all = run("nm --defined-only " + own_executable());
  ASSERT_EQ(all.status, 0) << all.output;
  std::size_t found = 0;
  for (const Symbol& s : symbols_of(all.output)) {
    if (!is_sqlite_api(s.name)) continue;
    ++found;
    EXPECT_TRUE(s.type.size() == 1 && std::islower(static_cast<unsigned char>(s.type[0])))
        << s.type << ' ' << s.name;
  }
  for (const char* name : {"sqlite3_open_v2", "sqlite3_key", "sqlite3_load_extension"}) {
    SCOPED_TRACE(name);
    bool present = false;
    for (const Symbol& s : symbols_of(all.output)) present = present || s.name == name;
    EXPECT_TRUE(present);
  }
  EXPECT_GT(found, 0u);
}

}  // namespace
