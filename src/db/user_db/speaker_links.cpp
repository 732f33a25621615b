/*
 * Stores and reads the links between meetings, people and voices, and works out the next free
 * voice number. The commands move their arguments to the blocking pool and call the host-level
 * functions, which validate ids, obtain a connection and pass it to a row function. The row
 * functions do not validate ids themselves and can be called directly by code that already holds a
 * connection. Each wraps its SQL steps in a local lambda, so that whichever step fails, the error
 * gets one common prefix.
 */
#include "db/user_db/speaker_links.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "logging/logging.h"

namespace db::user_db::speaker_links {

namespace {

// "R<u32>" or "r<u32>" with an optional "+" before the digits.
std::optional<std::uint32_t> voice_number(std::string_view id) {
  // "R12" gives 12 and "r+7" gives 7, while "Room" and a bare "R" give nothing.
  if (id.empty() || (id[0] != 'R' && id[0] != 'r')) return std::nullopt;
  std::string_view digits = id.substr(1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Requires the whole rest to be digits that fit 32 bits: "R1x" stops early, "R4294967296" is out
  // of range, and "R-1" or "R++1" fails because from_chars takes no sign for an unsigned value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::int64_t now_ms(const host::Host& host) {
  // A clock before 1970 is stored as 0, so timestamps from here are never negative.
  return std::max<std::int64_t>(0, host.clock->unix_millis());
}

}  // namespace

Status validate_id(std::string_view value, std::string_view label) {
  // Must stay a named local, since the trimmed view below points into it. The checks run on this
  // repaired copy, not on the caller's bytes.
  const std::string valid = core::utf8::to_valid(value);
  const std::string_view trimmed = core::utf8::trim_white_space(valid);
  // Emptiness is tested after trimming, so an id of blanks is reported as required. Length counts
  // characters, not bytes: 128 two-byte letters still pass.
  if (trimmed.empty()) return error(std::string(label) + " is required");
  if (core::utf8::char_count(trimmed) > max_id_chars)
    return error(std::string(label) + " is too long");
  if (core::utf8::has_control(trimmed)) return error(std::string(label) + " is invalid");
  return {};
}

Status record_meeting_speaker_row(platform::sqlite::Connection& connection,
                                  std::string_view conversation_id, std::string_view speaker_id,
                                  std::int64_t now) {
  // Looks for the meeting before writing, so that an unknown one gets its own plain answer instead
  // of a prefixed database error. EXISTS yields exactly one row, 0 or 1, which is why one step is
  // enough.
  Result<bool> exists = [&]() -> Result<bool> {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement check,
        connection.prepare("SELECT EXISTS(SELECT 1 FROM conversations WHERE id = ?1)"));
    BV_TRY(check.bind_text(1, conversation_id));
    BV_TRY(check.step());
    return check.column_int64(0) != 0;
  }();
  if (!exists.has_value()) return error("check conversation failed: " + exists.error());
  if (!*exists) return error("Conversation not found");
  // Recording the same pair again keeps one row and moves verified_at; a cluster_id already stored
  // there stays. SQLite accepts this conflict target only with a matching unique constraint or
  // primary key on the two columns, so a migration must keep it.
  Status recorded = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement upsert,
        connection.prepare(
            "INSERT INTO meeting_speakers (conversation_id, speaker_id, verified_at) "
            "VALUES (?1, ?2, ?3) ON CONFLICT(conversation_id, speaker_id) DO UPDATE "
            "SET verified_at = excluded.verified_at"));
    BV_TRY(upsert.bind_text(1, conversation_id));
    BV_TRY(upsert.bind_text(2, speaker_id));
    BV_TRY(upsert.bind_int64(3, now));
    BV_TRY(upsert.step());
    return {};
  }();
  if (!recorded.has_value()) return error("record meeting speaker failed: " + recorded.error());
  return {};
}

Status record_claimed_cluster_speaker(platform::sqlite::Connection& connection,
                                      std::string_view conversation_id, std::string_view speaker_id,
                                      std::string_view cluster_id, std::int64_t now) {
  // Has to come first: the UPDATE at the end changes nothing, without an error, if the person has
  // no row for this meeting. No transaction is opened here, so whether the writes land together is
  // up to the caller.
  BV_TRY(record_meeting_speaker_row(connection, conversation_id, speaker_id, now));
  // The conflict key is the voice, so a voice has one person but a person may have several voices.
  // If R1 and then R3 are claimed for the same person, both links stay and the person's own row
  // ends with R3. Claiming R1 for someone else re-points the link and leaves the earlier person's
  // row as it was.
  Status linked = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement link,
        connection.prepare("INSERT INTO meeting_cluster_speakers (conversation_id, cluster_id, "
                           "speaker_id, linked_at) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT(conversation_id, cluster_id) DO UPDATE SET "
                           "speaker_id = excluded.speaker_id, linked_at = excluded.linked_at"));
    BV_TRY(link.bind_text(1, conversation_id));
    BV_TRY(link.bind_text(2, cluster_id));
    BV_TRY(link.bind_text(3, speaker_id));
    BV_TRY(link.bind_int64(4, now));
    BV_TRY(link.step());
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement latest,
                        connection.prepare("UPDATE meeting_speakers SET cluster_id = ?3 WHERE "
                                           "conversation_id = ?1 AND speaker_id = ?2"));
    BV_TRY(latest.bind_text(1, conversation_id));
    BV_TRY(latest.bind_text(2, speaker_id));
    BV_TRY(latest.bind_text(3, cluster_id));
    BV_TRY(latest.step());
    return {};
  }();
  if (!linked.has_value()) return error("record meeting cluster failed: " + linked.error());
  return {};
}

Result<std::map<std::string, std::string>> meeting_cluster_names_row(
    platform::sqlite::Connection& connection, std::string_view conversation_id) {
  std::map<std::string, std::string> names;
  Status read = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                        connection.prepare("SELECT mc.cluster_id, s.name FROM "
                                           "meeting_cluster_speakers mc JOIN speakers s ON s.id = "
                                           "mc.speaker_id WHERE mc.conversation_id = ?1"));
    BV_TRY(query.bind_text(1, conversation_id));
    return query.for_each_row([&names](const platform::sqlite::Statement& row) -> Status {
      // Two voices of one person give two entries with the same name. The map sorts ids as text,
      // so R10 comes before R2.
      names[row.column_text(0)] = row.column_text(1);
      return {};
    });
  }();
  if (!read.has_value()) return error("read meeting cluster names failed: " + read.error());
  return names;
}

Result<std::uint32_t> next_cluster_index_row(platform::sqlite::Connection& connection,
                                             std::string_view conversation_id) {
  // Starting at 0 makes the first number 1 for a meeting without voices.
  std::uint32_t highest = 0;
  Status read = [&]() -> Status {
    // Gathers ids from four places, since a number may survive in just one of them. For a text
    // "[R12] hello" the bracket is at position 5, so substr takes 3 characters from position 2:
    // "R12". LIKE ignores ASCII case by default, so "[r3]" is found too, and UNION drops
    // duplicates.
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement query,
        connection.prepare(
            "SELECT substr(text, 2, instr(text, ']') - 2) FROM conversation_transcript_entries "
            "WHERE conversation_id = ?1 AND text LIKE '[R%]%' "
            "UNION SELECT speaker_tag FROM conversation_transcript_entries WHERE conversation_id = "
            "?1 "
            "UNION SELECT cluster_id FROM meeting_cluster_speakers WHERE conversation_id = ?1 "
            "UNION SELECT cluster_id FROM meeting_cluster_voiceprints WHERE conversation_id = ?1"));
    BV_TRY(query.bind_text(1, conversation_id));
    return query.for_each_row([&highest](const platform::sqlite::Statement& row) -> Status {
      // An entry without a speaker_tag arrives as null and is skipped.
      if (row.is_null(0)) return {};
      // Text that is not a voice id, such as "Room" from "[Room] ...", is passed over rather than
      // treated as an error.
      if (const auto n = voice_number(row.column_text(0))) highest = std::max(highest, *n);
      return {};
    });
  }();
  if (!read.has_value()) return error("read meeting voice ids failed: " + read.error());
  // A meeting that already used R4294967295 has no free number left; wrapping to
  // 0 would reuse ids, so the count stays at the top.
  return highest == UINT32_MAX ? highest : highest + 1;
}

Status record_meeting_speaker(const host::Host& host, std::string_view conversation_id,
                              std::string_view speaker_id) {
  BV_TRY(validate_id(conversation_id, conversation_label));
  BV_TRY(validate_id(speaker_id, speaker_label));
  // Opens its own database connection instead of using the shared read one, because this path
  // writes. Both ids are checked before that.
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  BV_TRY(record_meeting_speaker_row(db.connection, conversation_id, speaker_id, now_ms(host)));
  logging::write("[DB] meeting speaker verified conversation={} speaker={}", conversation_id,
                 speaker_id);
  return {};
}

Result<std::map<std::string, std::string>> meeting_cluster_names(const host::Host& host,
                                                                 std::string_view conversation_id) {
  BV_TRY(validate_id(conversation_id, conversation_label));
  // The callback captures this copy by reference, so it has to run before this function returns.
  const std::string id(conversation_id);
  return connection::with_user_read_conn(
      host, [&id](platform::sqlite::Connection& c) { return meeting_cluster_names_row(c, id); });
}

boost::asio::awaitable<Status> db_record_meeting_speaker(std::string conversation_id,
                                                         std::string speaker_id) {
  // The strings move into the closure, so the worker owns them for as long as it runs; checks and
  // SQL both happen there, off the calling coroutine.
  auto work = [conversation = std::move(conversation_id), speaker = std::move(speaker_id)]() {
    return record_meeting_speaker(*host::process_host(), conversation, speaker);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_record_meeting_speaker"));
}

boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_meeting_cluster_names(
    std::string conversation_id) {
  // Same hand-over as in db_record_meeting_speaker, but the work ends on the read connection.
  auto work = [id = std::move(conversation_id)]() {
    return meeting_cluster_names(*host::process_host(), id);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_get_meeting_cluster_names"));
}

}  // namespace db::user_db::speaker_links
