// The pieces of writing a batch of folder file rows: the rows' order (by id),
// the multi-row INSERT that writes them a chunk at a time, and a pause of the
// connection's foreign-key checks for a batch whose folders were checked once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "mode_files/storage/records.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage::detail {

// The positions of `files` in the byte order of their ids.
std::vector<std::uint32_t> in_id_order(const std::vector<DirectoryFile>& files);

// Rows written by one step of the batch's INSERT.
inline constexpr std::size_t rows_per_insert = 64;

// "INSERT OR FAIL INTO directory_files (...) VALUES (?, ...), ..." for `rows`
// rows of nine parameters each, in the table's column order. Only for a
// statement inside a transaction that is rolled back when the step fails.
std::string insert_rows_sql(std::size_t rows);

// Binds the rows `files[at]` for each `at` of `order` to `insert` (made by
// insert_rows_sql(order.size())), their texts in place: the rows must outlive
// the statement's next step.
Status bind_rows(platform::sqlite::Statement& insert, const std::vector<DirectoryFile>& files,
                 std::span<const std::uint32_t> order);

// Whether every folder the rows name has its mode_directories row, read in the
// connection's current transaction.
Result<bool> folders_present(platform::sqlite::Connection& connection,
                             const std::vector<DirectoryFile>& files);

// Foreign-key checks switched off on a connection (outside any transaction, the
// only place the switch takes effect) until resume() or the destructor switches
// them on again. Inactive when they were already off: then nothing is changed.
class ForeignKeyPause {
 public:
  static Result<ForeignKeyPause> begin(platform::sqlite::Connection& connection);
  ForeignKeyPause(ForeignKeyPause&& other) noexcept;
  ForeignKeyPause& operator=(ForeignKeyPause&&) = delete;
  // Switches the checks on again; a failure is logged.
  ~ForeignKeyPause();

  bool active() const { return connection_ != nullptr; }
  // Switches the checks on again; call after the transaction has ended.
  Status resume();

 private:
  explicit ForeignKeyPause(platform::sqlite::Connection* connection) : connection_(connection) {}
  platform::sqlite::Connection* connection_;
};

}  // namespace mode_files::storage::detail
