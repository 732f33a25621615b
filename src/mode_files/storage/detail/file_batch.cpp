#include "mode_files/storage/detail/file_batch.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "logging/logging.h"

namespace mode_files::storage::detail {
namespace sqlite = platform::sqlite;

// Sorted by each id's first eight bytes packed into one number (in the same
// order as the bytes) with a radix sort, a byte at a time from the last; only
// ids that share those bytes are then compared whole. The ids are random, so
// nearly every row is placed by its number alone, without a comparison of two
// strings reached through pointers.
std::vector<std::uint32_t> in_id_order(const std::vector<DirectoryFile>& files) {
  struct Key {
    std::uint64_t head;
    std::uint32_t at;
  };
  std::vector<Key> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& id = files[i].id;
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      const auto byte = b < id.size() ? static_cast<unsigned char>(id[b]) : 0U;
      head = (head << 8U) | byte;
    }
    keys.push_back({head, static_cast<std::uint32_t>(i)});
  }
  std::vector<Key> spare(keys.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 256> start{};
    for (const Key& k : keys) ++start[(k.head >> shift) & 0xffU];
    // A byte every id shares leaves the order as it is.
    if (std::ranges::find(start, keys.size()) != start.end()) continue;
    std::size_t next = 0;
    for (std::size_t& s : start) next += std::exchange(s, next);
    for (const Key& k : keys) spare[start[(k.head >> shift) & 0xffU]++] = k;
    keys.swap(spare);
  }
  for (auto run = keys.begin(); run != keys.end();) {
    const auto end =
        std::find_if(run, keys.end(), [&](const Key& k) { return k.head != run->head; });
    if (end - run > 1) {
      std::sort(run, end,
                [&](const Key& a, const Key& b) { return files[a.at].id < files[b.at].id; });
    }
    run = end;
  }
  std::vector<std::uint32_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.at);
  return order;
}

// OR FAIL: a failing row ends the statement without undoing its earlier rows,
// which the batch's transaction then rolls back with the rest. So the library
// keeps no statement journal (a copy of every page a step changes that existed
// before it); the failure's text is the same as without the clause. A failing
// foreign-key check still undoes its statement.
std::string insert_rows_sql(std::size_t rows) {
  constexpr std::string_view head =
      "INSERT OR FAIL INTO directory_files (id, directory_id, mode_id, relative_path, filename, "
      "extension, size_bytes, modified_at_ms, content_hash) VALUES ";
  constexpr std::string_view row = "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
  std::string sql(head);
  sql.reserve(head.size() + rows * (row.size() + 2));
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += row;
  }
  return sql;
}

Status bind_rows(sqlite::Statement& insert, const std::vector<DirectoryFile>& files,
                 std::span<const std::uint32_t> order) {
  int p = 1;
  for (const std::uint32_t at : order) {
    const DirectoryFile& f = files[at];
    BV_TRY(insert.bind_text_borrowed(p++, f.id));
    BV_TRY(insert.bind_text_borrowed(p++, f.directory_id));
    BV_TRY(insert.bind_text_borrowed(p++, f.mode_id));
    BV_TRY(insert.bind_text_borrowed(p++, f.relative_path));
    BV_TRY(insert.bind_text_borrowed(p++, f.filename));
    BV_TRY(insert.bind_text_borrowed(p++, f.extension));
    BV_TRY(insert.bind_int64(p++, f.size_bytes));
    BV_TRY(insert.bind_int64(p++, f.modified_at_ms));
    BV_TRY(insert.bind_text_borrowed(p++, f.content_hash));
  }
  return {};
}

Result<bool> folders_present(sqlite::Connection& connection,
                             const std::vector<DirectoryFile>& files) {
  // A batch is nearly always one folder's: each id is looked up once.
  std::unordered_set<std::string_view> folders;
  const std::string* last = nullptr;
  for (const DirectoryFile& f : files) {
    if (last != nullptr && f.directory_id == *last) continue;
    last = &f.directory_id;
    folders.insert(f.directory_id);
  }
  BV_ASSIGN_OR_RETURN(sqlite::Statement query,
                      connection.prepare("SELECT 1 FROM mode_directories WHERE id = ?1"));
  for (const std::string_view folder : folders) {
    query.reset();
    BV_TRY(query.bind_text_borrowed(1, folder));
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
    if (step != sqlite::Step::row) return false;
  }
  return true;
}

Result<ForeignKeyPause> ForeignKeyPause::begin(sqlite::Connection& connection) {
  bool on = false;
  {
    BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection.prepare("PRAGMA foreign_keys"));
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
    on = step == sqlite::Step::row && query.column_int64(0) != 0;
  }
  if (!on) return ForeignKeyPause(nullptr);
  BV_TRY(connection.exec("PRAGMA foreign_keys = OFF"));
  return ForeignKeyPause(&connection);
}

ForeignKeyPause::ForeignKeyPause(ForeignKeyPause&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

ForeignKeyPause::~ForeignKeyPause() {
  if (Status resumed = resume(); !resumed.has_value()) {
    logging::write("[ModeFiles] foreign keys not switched on again: {}", resumed.error());
  }
}

Status ForeignKeyPause::resume() {
  sqlite::Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return {};
  return connection->exec("PRAGMA foreign_keys = ON");
}

}  // namespace mode_files::storage::detail
