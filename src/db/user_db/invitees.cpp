/*
 * Stores and reads a card's invitee rows. The two coroutines move their arguments to a blocking
 * worker, where save or get checks the card id, opens the database for the signed-in user and
 * passes the connection to save_attendees or load_attendees. Saving replaces the whole roster, so
 * an empty list leaves the card with no invitees. Text is cleaned and bounded on the way in only;
 * reading returns what the rows hold.
 */
#include "db/user_db/invitees.h"

#include <algorithm>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "db/user_db/keyword_search.h"

namespace db::user_db::invitees {

namespace {

constexpr std::string_view id_required_text = "Conversation ID is required";

// Only the test uses the trimmed text: an id with spaces around it passes and is then used
// unchanged as the row key.
bool is_blank_id(std::string_view id) {
  return core::utf8::trim_white_space(core::utf8::to_valid(id)).empty();
}

}  // namespace

// Trimming comes before cutting, so leading spaces do not use up the limit: 5 spaces and 330
// letters give the first 320 letters. The cut text is not trimmed again and may end in a space.
// The views point into valid, so the result is copied out before it goes away.
std::optional<std::string> bounded(const std::optional<std::string>& text) {
  if (!text.has_value()) return std::nullopt;
  const std::string valid = core::utf8::to_valid(*text);
  const std::string_view trimmed = core::utf8::trim_white_space(valid);
  if (trimmed.empty()) return std::nullopt;
  return std::string(core::utf8::first_chars(trimmed, max_field_chars));
}

Status save_attendees(platform::sqlite::Connection& connection, std::string_view conversation_id,
                      const std::vector<MeetingCalendarAttendee>& attendees) {
  // The delete and all the inserts share this transaction. Each early return below skips the
  // commit, which is what keeps the old roster when a later step fails.
  auto tx = connection.begin(platform::sqlite::TransactionKind::deferred);
  if (!tx.has_value()) return error("begin calendar attendees failed: " + tx.error());
  // The lambda gathers the failures of prepare, bind and step into one Status, so they all get the
  // same prefix below; the statement also goes out of scope before the commit.
  Status cleared = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement clear,
        connection.prepare("DELETE FROM meeting_calendar_attendees WHERE conversation_id = ?1"));
    BV_TRY(clear.bind_text(1, conversation_id));
    BV_TRY(clear.step());
    return {};
  }();
  if (!cleared.has_value()) return error("clear calendar attendees failed: " + cleared.error());

  // The limit counts items as given, before blank emails are skipped: of 120 items with 10 blank
  // ones among the first 100, 90 are written at most and the last 20 are not looked at.
  const std::size_t n = std::min(attendees.size(), max_items);
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<std::string> email = bounded(attendees[i].email);
    // An invitee without a usable email has no key, so it is left out without failing the save.
    if (!email.has_value()) continue;
    const std::string lower = keyword_search::to_lower(*email);
    const std::optional<std::string> name = bounded(attendees[i].name);
    const std::optional<std::string> response = bounded(attendees[i].response);
    Status written = [&]() -> Status {
      // Two items whose emails differ only in letter case share one row, and the later one
      // replaces it whole: if it has no name, the earlier name is lost too.
      BV_ASSIGN_OR_RETURN(platform::sqlite::Statement insert,
                          connection.prepare("INSERT OR REPLACE INTO meeting_calendar_attendees "
                                             "(conversation_id, email, name, response) "
                                             "VALUES (?1, ?2, ?3, ?4)"));
      BV_TRY(insert.bind_text(1, conversation_id));
      BV_TRY(insert.bind_text(2, lower));
      // A missing or blank value is stored as NULL, which load_attendees turns back into none and
      // not an empty string.
      if (name.has_value()) {
        BV_TRY(insert.bind_text(3, *name));
      } else {
        BV_TRY(insert.bind_null(3));
      }
      if (response.has_value()) {
        BV_TRY(insert.bind_text(4, *response));
      } else {
        BV_TRY(insert.bind_null(4));
      }
      BV_TRY(insert.step());
      return {};
    }();
    if (!written.has_value()) return error("save calendar attendee failed: " + written.error());
  }
  if (Status committed = tx->commit(); !committed.has_value()) {
    return error("commit calendar attendees failed: " + committed.error());
  }
  return {};
}

Result<std::vector<MeetingCalendarAttendee>> load_attendees(
    platform::sqlite::Connection& connection, std::string_view conversation_id) {
  std::vector<MeetingCalendarAttendee> out;
  Status read = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                        connection.prepare("SELECT email, name, response FROM "
                                           "meeting_calendar_attendees WHERE conversation_id = ?1 "
                                           "ORDER BY email"));
    BV_TRY(query.bind_text(1, conversation_id));
    return query.for_each_row([&out](const platform::sqlite::Statement& row) -> Status {
      using platform::sqlite::ColumnType;
      // A value of another type fails the whole read instead of being converted to text.
      if (row.column_type(0) != ColumnType::text) return error("Invalid column type for email");
      MeetingCalendarAttendee item;
      item.email = row.column_text(0);
      // Column 1 is the name and column 2 the response; NULL leaves the optional empty.
      for (int c : {1, 2}) {
        if (row.is_null(c)) continue;
        if (row.column_type(c) != ColumnType::text) return error("Invalid column type");
        (c == 1 ? item.name : item.response) = row.column_text(c);
      }
      out.push_back(std::move(item));
      return {};
    });
  }();
  // Rows gathered before the failure are dropped with out, so no partial roster is returned.
  if (!read.has_value()) return error("read calendar attendees failed: " + read.error());
  return out;
}

Status save(const host::Host& host, std::string_view conversation_id,
            const std::vector<MeetingCalendarAttendee>& attendees) {
  // Checked before the open, so a blank id costs no database work and gets this error even when
  // nobody is signed in.
  if (is_blank_id(conversation_id)) return error(std::string(id_required_text));
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  return save_attendees(db.connection, conversation_id, attendees);
}

Result<std::vector<MeetingCalendarAttendee>> get(const host::Host& host,
                                                 std::string_view conversation_id) {
  if (is_blank_id(conversation_id)) return error(std::string(id_required_text));
  // The lambda borrows this copy, which lives until the read has returned.
  const std::string id(conversation_id);
  return connection::with_user_read_conn(
      host, [&id](platform::sqlite::Connection& c) { return load_attendees(c, id); });
}

boost::asio::awaitable<Status> db_save_meeting_calendar_attendees(
    std::string conversation_id, std::vector<MeetingCalendarAttendee> attendees) {
  // The closure owns the id and the items, so the worker does not depend on the coroutine's
  // parameters.
  auto work = [id = std::move(conversation_id), items = std::move(attendees)]() {
    // The snapshot is taken when the work runs, and the temporary pointer keeps the Host alive
    // until save returns.
    return save(*host::process_host(), id, items);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_save_meeting_calendar_attendees"));
}

boost::asio::awaitable<Result<std::vector<MeetingCalendarAttendee>>>
db_get_meeting_calendar_attendees(std::string conversation_id) {
  // As in the save command, the closure owns its id and takes the host on the worker.
  auto work = [id = std::move(conversation_id)]() { return get(*host::process_host(), id); };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_get_meeting_calendar_attendees"));
}

}  // namespace db::user_db::invitees
