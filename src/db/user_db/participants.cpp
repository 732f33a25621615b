/*
 * Cleans, stores and reads back the name labels of one meeting. A write passes through
 * normalize_metadata, which applies the name rules before the database is opened, then through
 * save_participant_metadata, which refuses an unknown conversation and upserts one row with the
 * others as a JSON array. A read goes through load_participant_metadata, which does not apply the
 * name rules again. The two coroutines run the blocking update and get on the pool with the
 * process host.
 */
#include "db/user_db/participants.h"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "db/user_db/keyword_search.h"

namespace db::user_db::participants {

namespace {

constexpr std::string_view id_required_text = "Conversation ID is required";

}  // namespace

Result<std::optional<std::string>> normalize_name(std::string_view name) {
  // Made valid first, so that the trim and the count work on well-formed text. The trimmed view
  // points into this string, so the result has to be copied out before returning.
  const std::string valid = core::utf8::to_valid(name);
  const std::string_view trimmed = core::utf8::trim_white_space(valid);
  if (trimmed.empty()) return std::optional<std::string>{};
  // Counts characters after the trim, not bytes: 100 two-byte letters (200 bytes) pass, 101
  // letters fail.
  if (core::utf8::char_count(trimmed) > max_name_chars) {
    return error("Participant names must be " + std::to_string(max_name_chars) +
                 " characters or fewer");
  }
  return std::optional<std::string>(std::string(trimmed));
}

Result<MeetingParticipantMetadata> normalize_metadata(
    std::string_view conversation_id, const std::optional<std::string>& main_participant_name,
    const std::vector<std::string>& other_participants) {
  // The cleaned text serves the blank test alone. The id itself is kept as given, so " a " passes
  // and is later looked up with its blanks.
  if (core::utf8::trim_white_space(core::utf8::to_valid(conversation_id)).empty()) {
    return error(std::string(id_required_text));
  }
  MeetingParticipantMetadata out;
  out.conversation_id = std::string(conversation_id);
  if (main_participant_name.has_value()) {
    BV_ASSIGN_OR_RETURN(out.main_participant_name, normalize_name(*main_participant_name));
  }
  std::set<std::string, std::less<>> seen;
  for (const std::string& name : other_participants) {
    BV_ASSIGN_OR_RETURN(std::optional<std::string> normalized, normalize_name(name));
    if (!normalized.has_value()) continue;
    // The lowered form is only the key of the set: "Ann", "ANN" and " ann " leave just "Ann". The
    // main name is not entered here, so it may also appear among the others.
    if (!seen.insert(keyword_search::to_lower(*normalized)).second) continue;
    out.other_participants.push_back(std::move(*normalized));
  }
  // Checked after the loop, so blanks and repeats do not count: 53 entries with two blanks and one
  // repeat leave 50 and pass.
  if (out.other_participants.size() > max_other_participants) {
    return error("A meeting can have at most " + std::to_string(max_other_participants) +
                 " other participants");
  }
  return out;
}

Result<MeetingParticipantMetadata> save_participant_metadata(
    platform::sqlite::Connection& connection, const MeetingParticipantMetadata& metadata) {
  // The lambda gives the early-returning macros a scope of their own, so a failure at any step
  // arrives as one result and gets its prefix below.
  Result<bool> exists = [&]() -> Result<bool> {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement check,
        connection.prepare("SELECT EXISTS(SELECT 1 FROM conversations WHERE id = ?1)"));
    BV_TRY(check.bind_text(1, metadata.conversation_id));
    // SELECT EXISTS yields exactly one row holding 0 or 1, so the column can be read without
    // looking at which step result came back.
    BV_TRY(check.step());
    return check.column_int64(0) != 0;
  }();
  if (!exists.has_value()) return error("check conversation failed: " + exists.error());
  if (!*exists) return error("Conversation not found");

  const std::string list = core::json::write(metadata.other_participants);
  Status saved = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement upsert,
        connection.prepare(
            "INSERT INTO meeting_participant_metadata (conversation_id, main_participant_name, "
            "other_participants) VALUES (?1, ?2, ?3) ON CONFLICT(conversation_id) DO UPDATE SET "
            "main_participant_name = excluded.main_participant_name, "
            "other_participants = excluded.other_participants"));
    BV_TRY(upsert.bind_text(1, metadata.conversation_id));
    // A missing name is bound as null and the conflict branch copies that over too, so saving
    // without a main name clears the stored one.
    if (metadata.main_participant_name.has_value()) {
      BV_TRY(upsert.bind_text(2, *metadata.main_participant_name));
    } else {
      BV_TRY(upsert.bind_null(2));
    }
    BV_TRY(upsert.bind_text(3, list));
    BV_TRY(upsert.step());
    return {};
  }();
  if (!saved.has_value()) return error("save meeting participants failed: " + saved.error());
  return metadata;
}

Result<MeetingParticipantMetadata> load_participant_metadata(
    platform::sqlite::Connection& connection, std::string_view conversation_id) {
  MeetingParticipantMetadata out;
  out.conversation_id = std::string(conversation_id);
  // Stands when no row is found, so a meeting without saved labels loads as an empty record, not
  // as an error.
  std::string list = "[]";
  Status read = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        platform::sqlite::Statement query,
        connection.prepare("SELECT main_participant_name, other_participants FROM "
                           "meeting_participant_metadata WHERE conversation_id = ?1"));
    BV_TRY(query.bind_text(1, conversation_id));
    BV_ASSIGN_OR_RETURN(platform::sqlite::Step step, query.step());
    if (step == platform::sqlite::Step::row) {
      if (!query.is_null(0)) out.main_participant_name = query.column_text(0);
      list = query.column_text(1);
    }
    return {};
  }();
  if (!read.has_value()) return error("read meeting participants failed: " + read.error());
  // A damaged list reads as empty rather than failing the screen.
  const nlohmann::json parsed = nlohmann::json::parse(list, nullptr, false);
  // The parse runs with exceptions off: broken text gives a discarded value, which is no array. A
  // single item of another type drops the whole list, so ["Ann", 3] loads as empty, not as "Ann".
  if (parsed.is_array()) {
    std::vector<std::string> names;
    bool all_strings = true;
    for (const nlohmann::json& item : parsed) {
      if (!item.is_string()) {
        all_strings = false;
        break;
      }
      names.push_back(item.get<std::string>());
    }
    if (all_strings) out.other_participants = std::move(names);
  }
  return out;
}

Result<MeetingParticipantMetadata> update(const host::Host& host, std::string_view conversation_id,
                                          const std::optional<std::string>& main_participant_name,
                                          const std::vector<std::string>& other_participants) {
  // Runs before the open, so bad arguments fail without touching the database. The caller gets
  // back the cleaned names, not the ones sent.
  BV_ASSIGN_OR_RETURN(
      MeetingParticipantMetadata metadata,
      normalize_metadata(conversation_id, main_participant_name, other_participants));
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  return save_participant_metadata(db.connection, metadata);
}

Result<MeetingParticipantMetadata> get(const host::Host& host, std::string_view conversation_id) {
  if (core::utf8::trim_white_space(core::utf8::to_valid(conversation_id)).empty()) {
    return error(std::string(id_required_text));
  }
  const std::string id(conversation_id);
  // No check that the conversation exists, unlike update: an unknown id answers an empty record
  // carrying that id.
  return connection::with_user_read_conn(
      host, [&id](platform::sqlite::Connection& c) { return load_participant_metadata(c, id); });
}

boost::asio::awaitable<Result<MeetingParticipantMetadata>> db_update_meeting_participants(
    std::string conversation_id, std::optional<std::string> main_participant_name,
    std::vector<std::string> other_participants) {
  // The strings are moved into the closure, so the worker thread owns what update refers to during
  // the call.
  auto work = [id = std::move(conversation_id), main = std::move(main_participant_name),
               others = std::move(other_participants)]() {
    return update(*host::process_host(), id, main, others);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_update_meeting_participants"));
}

boost::asio::awaitable<Result<MeetingParticipantMetadata>> db_get_meeting_participants(
    std::string conversation_id) {
  auto work = [id = std::move(conversation_id)]() { return get(*host::process_host(), id); };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_get_meeting_participants"));
}

}  // namespace db::user_db::participants
