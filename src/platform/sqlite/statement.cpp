/*
 * Runs one compiled SQLite statement: parameters are bound, steps move it from row to row, and
 * column values are copied out as C++ values. Methods that reach the library hold a ConfinedCall
 * on the connection state shared with the Connection, and these calls nest on one thread. Stepping
 * ties a statement to that shared state: it asks first whether the connection is usable and
 * reports completed and failed runs back. The on_row flag, set only by a step that yields a row,
 * tells the column accessors whether there is a row to read. After stepping, a statement must be
 * reset before the library accepts new bindings.
 */
#include <cassert>
#include <cstdint>
#include <utility>

#include "platform/sqlite/detail/error.h"
#include "platform/sqlite/detail/sqlite_ptr.h"
#include "platform/sqlite/detail/state.h"
#include "platform/sqlite/sqlite.h"

namespace platform::sqlite {
namespace {

// The library binds NULL for a null pointer even with length zero; empty text
// and empty blobs point here so they stay empty values of their own type.
constexpr char empty_value[1] = {'\0'};

// SQLITE_TRANSIENT without the macro's C-style cast: the library copies the
// bytes before the bind call returns.
const sqlite3_destructor_type copy_bytes =
    reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// SQLITE_STATIC: the library reads the caller's bytes in place.
constexpr sqlite3_destructor_type borrow_bytes = nullptr;

// The 1-based index of `param` in `state`'s statement, or the error for a name
// the statement does not have. Indexes are checked by the bind itself.
Result<int> index_of(const detail::StatementState& state, const Param& param) {
  // Param("") also takes this path with index 0, which the bind then rejects as out of range,
  // since parameters count from 1.
  if (param.name().empty()) return param.index();
  // The name must carry its prefix: for SQL containing :id, ":id" is found but "id" gives 0, the
  // library's answer for no match.
  const int index = sqlite3_bind_parameter_index(state.stmt.get(), param.name().c_str());
  if (index == 0) return error("no SQL parameter named " + param.name());
  return index;
}

// The message is read from the connection, which holds only its latest error, so this must run
// directly after the bind and under the caller's ConfinedCall.
Status bind_result(const detail::StatementState& state, int rc) {
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, state.connection->db.get()));
  return {};
}

}  // namespace

Statement::Statement(std::unique_ptr<detail::StatementState> state) : state_(std::move(state)) {}
// Moving leaves the source with a null state_, which the other methods dereference unchecked; a
// moved-from statement may only be destroyed or assigned to.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Status Statement::bind_null(const Param& param) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  return bind_result(*state_, sqlite3_bind_null(state_->stmt.get(), index));
}

Status Statement::bind_int64(const Param& param, std::int64_t value) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  return bind_result(*state_, sqlite3_bind_int64(state_->stmt.get(), index, value));
}

Status Statement::bind_double(const Param& param, double value) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  return bind_result(*state_, sqlite3_bind_double(state_->stmt.get(), index, value));
}

// The length is passed explicitly, so NUL bytes inside the text are kept. A default string_view
// has a null data pointer and would bind NULL without the switch to empty_value.
Status Statement::bind_text(const Param& param, std::string_view value) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  const char* data = value.empty() ? empty_value : value.data();
  return bind_result(*state_, sqlite3_bind_text64(state_->stmt.get(), index, data, value.size(),
                                                  copy_bytes, SQLITE_UTF8));
}

// reset() keeps bindings and so does not end the borrow. Empty text points at static storage and
// asks nothing of the caller.
Status Statement::bind_text_borrowed(const Param& param, std::string_view value) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  const char* data = value.empty() ? empty_value : value.data();
  return bind_result(*state_, sqlite3_bind_text64(state_->stmt.get(), index, data, value.size(),
                                                  borrow_bytes, SQLITE_UTF8));
}

Status Statement::bind_blob(const Param& param, std::span<const std::byte> value) {
  const detail::ConfinedCall call(*state_->connection);
  BV_ASSIGN_OR_RETURN(const int index, index_of(*state_, param));
  const void* data = value.empty() ? static_cast<const void*>(empty_value) : value.data();
  return bind_result(
      *state_, sqlite3_bind_blob64(state_->stmt.get(), index, data, value.size(), copy_bytes));
}

// Only reinterprets the span; the overload called takes the ConfinedCall and has the bytes copied.
Status Statement::bind_blob(const Param& param, std::span<const std::uint8_t> value) {
  return bind_blob(param, std::as_bytes(value));
}

void Statement::clear_bindings() {
  const detail::ConfinedCall call(*state_->connection);
  sqlite3_clear_bindings(state_->stmt.get());
}

Result<Step> Statement::step() {
  const detail::ConfinedCall call(*state_->connection);
  detail::ConnectionState& connection = *state_->connection;
  // Cleared before anything can fail, so after a refused step, an error or the end, the accessors'
  // asserts catch a read without a row.
  state_->on_row = false;
  BV_TRY(connection.check_usable());
  const int rc = sqlite3_step(state_->stmt.get());
  if (rc == SQLITE_ROW) {
    state_->on_row = true;
    return Step::row;
  }
  // A run is reported as successful only here, not per row, because a later step of the same run
  // can still fail.
  if (rc == SQLITE_DONE) {
    connection.note_outcome({});
    return Step::done;
  }
  // The message is copied out before the reset, which is itself a library call on this connection,
  // and is noted before the move empties it.
  std::string failure = detail::from_sqlite(rc, connection.db.get());
  sqlite3_reset(state_->stmt.get());
  connection.note_outcome(failure);
  return error(std::move(failure));
}

void Statement::reset() {
  const detail::ConfinedCall call(*state_->connection);
  state_->on_row = false;
  // The result repeats the last step's error, which step() already returned.
  sqlite3_reset(state_->stmt.get());
}

// Starts from the current position: a row already fetched by step() is not passed to on_row. If
// on_row fails on the second of three rows, the third is never read and that error is returned as
// it is, without being noted on the connection.
Status Statement::for_each_row(const std::function<Status(const Statement& row)>& on_row) {
  // The whole walk is one use of the connection: `on_row` may run further
  // statements on this thread, but no other thread may use it meanwhile.
  const detail::ConfinedCall call(*state_->connection);
  while (true) {
    BV_ASSIGN_OR_RETURN(const Step step_result, step());
    if (step_result == Step::done) break;
    if (Status handled = on_row(*this); !handled.has_value()) {
      // Ends the unfinished read, which would otherwise keep its lock on the database.
      reset();
      return handled;
    }
  }
  reset();
  return {};
}

bool Statement::is_read_only() const {
  const detail::ConfinedCall call(*state_->connection);
  return sqlite3_stmt_readonly(state_->stmt.get()) != 0;
}

// This is the highest index, not a tally of placeholders: SQL whose only parameter is ?3 gives 3.
int Statement::parameter_count() const {
  const detail::ConfinedCall call(*state_->connection);
  return sqlite3_bind_parameter_count(state_->stmt.get());
}

int Statement::column_count() const {
  const detail::ConfinedCall call(*state_->connection);
  return sqlite3_column_count(state_->stmt.get());
}

// Needs no current row, unlike the value accessors. The library returns null when it runs out of
// memory, which becomes an empty name.
std::string Statement::column_name(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(column >= 0 && column < column_count());
  const char* name = sqlite3_column_name(state_->stmt.get(), column);
  return name == nullptr ? std::string() : std::string(name);
}

ColumnType Statement::column_type(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(state_->on_row && column >= 0 && column < column_count());
  switch (sqlite3_column_type(state_->stmt.get(), column)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

// Tells NULL from an empty value, which column_text and column_blob both return as empty. Needs a
// current row, as column_type does.
bool Statement::is_null(int column) const { return column_type(column) == ColumnType::null; }

// Conversion never fails: a real 3.9 reads as 3, text "42abc" as 42 and text "abc" as 0.
std::int64_t Statement::column_int64(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(state_->on_row && column >= 0 && column < column_count());
  return sqlite3_column_int64(state_->stmt.get(), column);
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
double Statement::column_double(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(state_->on_row && column >= 0 && column < column_count());
  return sqlite3_column_double(state_->stmt.get(), column);
}

// Returns a copy because the library's pointer dies with the next step, reset or conversion of the
// column. An integer 42 reads as "42", size 2.
std::string Statement::column_text(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(state_->on_row && column >= 0 && column < column_count());
  // The pointer first, then the length: the conversion to text may change it.
  const auto* text = sqlite3_column_text(state_->stmt.get(), column);
  const int size = sqlite3_column_bytes(state_->stmt.get(), column);
  if (text == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
  const detail::ConfinedCall call(*state_->connection);
  assert(state_->on_row && column >= 0 && column < column_count());
  // The pointer comes before the length here too, as a number is first converted to text. A
  // zero-length blob yields a null pointer, so it returns empty just as NULL does.
  const auto* blob =
      static_cast<const std::uint8_t*>(sqlite3_column_blob(state_->stmt.get(), column));
  const int size = sqlite3_column_bytes(state_->stmt.get(), column);
  if (blob == nullptr || size <= 0) return {};
  return std::vector<std::uint8_t>(blob, blob + size);
}

}  // namespace platform::sqlite
