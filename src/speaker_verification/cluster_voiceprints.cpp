/*
 * Keeps one database row per unnamed voice of a meeting and later turns it into a person. Staging
 * and unstaging report nothing to their caller, while listing and claiming return errors. A claim
 * checks the name, loads the row, checks its model and decodes the embedding before it changes
 * anything; then it enrols the person, links them to the meeting and removes the row, in that
 * order. Each function opens its own connection through the context.
 */
#include "speaker_verification/cluster_voiceprints.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "db/user_db/speaker_links.h"
#include "logging/logging.h"
#include "speaker_verification/persistence.h"
#include "speaker_verification/prints.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::cluster_voiceprints {

using platform::sqlite::Statement;
using platform::sqlite::Step;

void stage_cluster_voiceprint(const Context& context, std::string_view conversation_id,
                              std::string_view cluster_id, std::span<const float> embedding,
                              std::int64_t clean_ms) {
  auto opened = context.open();
  if (!opened.has_value()) {
    logging::write("[Diarization] stage_failed cluster={} err={}", cluster_id, opened.error());
    return;
  }
  const std::int64_t now = context.now();
  // The lambda gathers every prepare, bind and step error into one status, so the failure is
  // logged in a single place and the caller carries on.
  Status staged = [&]() -> Status {
    // Staging the same cluster of a conversation again replaces the whole row, created_at
    // included. A voice staged at 100 and again at 300 is therefore listed after one staged at
    // 200.
    BV_ASSIGN_OR_RETURN(
        Statement upsert,
        opened->connection.prepare(
            "INSERT INTO meeting_cluster_voiceprints (conversation_id, cluster_id, embedding_b64, "
            "embedding_model, clean_ms, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT(conversation_id, cluster_id) DO UPDATE SET embedding_b64 = "
            "excluded.embedding_b64, embedding_model = excluded.embedding_model, clean_ms = "
            "excluded.clean_ms, created_at = excluded.created_at"));
    BV_TRY(upsert.bind_text(1, conversation_id));
    BV_TRY(upsert.bind_text(2, cluster_id));
    BV_TRY(upsert.bind_text(3, serialize_embedding(embedding)));
    BV_TRY(upsert.bind_text(4, current_model));
    BV_TRY(upsert.bind_int64(5, clean_ms));
    BV_TRY(upsert.bind_int64(6, now));
    BV_TRY(upsert.step());
    return {};
  }();
  if (!staged.has_value()) {
    logging::write("[Diarization] stage_failed cluster={} err={}", cluster_id,
                   "stage failed: " + staged.error());
    return;
  }
  logging::write("[Diarization] staged_voiceprint conversation={} cluster={} clean_ms={}",
                 conversation_id, cluster_id, clean_ms);
}

void unstage_cluster_voiceprint(const Context& context, std::string_view conversation_id,
                                std::string_view cluster_id) {
  auto opened = context.open();
  // Each failure ends the function quietly. The row then stays staged and is still listed, and a
  // later claim can find it.
  if (!opened.has_value()) return;
  auto statement = opened->connection.prepare(
      "DELETE FROM meeting_cluster_voiceprints WHERE conversation_id = ?1 AND cluster_id = ?2");
  if (!statement.has_value()) return;
  if (!statement->bind_text(1, conversation_id).has_value()) return;
  if (!statement->bind_text(2, cluster_id).has_value()) return;
  (void)statement->step();
}

Result<std::vector<StagedClusterRow>> list_staged_clusters(const Context& context,
                                                           std::string_view conversation_id) {
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  auto statement = opened.connection.prepare(
      "SELECT cluster_id, clean_ms FROM meeting_cluster_voiceprints WHERE conversation_id = ?1 "
      "ORDER BY created_at ASC");
  if (!statement.has_value()) return error("prepare failed: " + statement.error());
  if (Status bound = statement->bind_text(1, conversation_id); !bound.has_value()) {
    return error("query failed: " + bound.error());
  }
  std::vector<StagedClusterRow> rows;
  // One row with a NULL makes the whole listing fail, so the caller never gets a partial list. A
  // conversation without staged voices gives an empty list, not an error.
  Status walked = statement->for_each_row([&](const Statement& row) -> Status {
    if (row.is_null(0) || row.is_null(1)) return error("NULL in a required column");
    rows.push_back({.cluster_id = row.column_text(0), .clean_ms = row.column_int64(1)});
    return {};
  });
  if (!walked.has_value()) return error("row failed: " + walked.error());
  return rows;
}

Result<std::string> claim_cluster_speaker(const Context& context, std::string_view conversation_id,
                                          std::string_view cluster_id, std::string_view name,
                                          bool as_new_person) {
  // Invalid UTF-8 is repaired first, so that trimming and counting work on whole characters.
  const std::string valid = core::utf8::to_valid(name);
  const std::string trimmed(core::utf8::trim_white_space(valid));
  if (trimmed.empty()) return error("a name is required");
  // The limit counts characters after trimming, not bytes: 64 two-byte letters take 128 bytes and
  // pass, a 65th is refused.
  if (core::utf8::char_count(trimmed) > max_name_chars) return error("name is too long");
  std::string embedding_b64;
  std::string model;
  std::int64_t clean_ms = 0;
  {
    // This scope ends the use of this connection before the claim below opens others; only the
    // three copied values outlive it.
    BV_ASSIGN_OR_RETURN(auto opened, context.open());
    Status read = [&]() -> Status {
      BV_ASSIGN_OR_RETURN(
          Statement select,
          opened.connection.prepare("SELECT embedding_b64, embedding_model, clean_ms FROM "
                                    "meeting_cluster_voiceprints WHERE conversation_id = ?1 AND "
                                    "cluster_id = ?2"));
      BV_TRY(select.bind_text(1, conversation_id));
      BV_TRY(select.bind_text(2, cluster_id));
      BV_ASSIGN_OR_RETURN(Step step, select.step());
      // A missing row and a row with a NULL are treated alike.
      if (step != Step::row || select.is_null(0) || select.is_null(1) || select.is_null(2))
        return error("no row");
      embedding_b64 = select.column_text(0);
      model = select.column_text(1);
      clean_ms = select.column_int64(2);
      return {};
    }();
    // A database error during the read gives this same text as a missing row; only a failure to
    // open the connection keeps its own message.
    if (!read.has_value()) return error("no staged voiceprint for that speaker");
  }
  // Embeddings of different models are not comparable, so a row staged under another model is
  // refused before anything is written. The row stays in place.
  if (model != current_model) {
    return error(fmt::format("staged voiceprint is from {}, not the current model {}", model,
                             current_model));
  }
  BV_ASSIGN_OR_RETURN(std::vector<float> embedding,
                      commands::persistence::deserialize_embedding(embedding_b64));
  return commands::claim_speaker_from_embedding(context, embedding, trimmed, clean_ms,
                                                conversation_id, cluster_id, as_new_person);
}

}  // namespace speaker_verification::cluster_voiceprints

namespace speaker_verification::commands {

// Enrols the embedding under the name, or updates a person with it, then ties that person to the
// meeting's cluster. Only the enrolment can make the claim fail; the steps after it do not change
// the returned id.
Result<std::string> claim_speaker_from_embedding(const Context& context,
                                                 std::span<const float> embedding,
                                                 std::string_view name, std::int64_t clean_ms,
                                                 std::string_view conversation_id,
                                                 std::string_view cluster_id, bool as_new_person) {
  // Enrolment comes first because the link needs the person id. If it fails, the function returns
  // before the staged row is removed, so the voice can be claimed again.
  BV_ASSIGN_OR_RETURN(auto enrolled,
                      prints::enrol_or_update(context, name, embedding, clean_ms,
                                              std::string(conversation_id), as_new_person));
  const std::string& person_id = enrolled.first;
  Status linked = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(auto opened, context.open());
    return db::user_db::speaker_links::record_claimed_cluster_speaker(
        opened.connection, conversation_id, person_id, cluster_id, context.now());
  }();
  // A failed link is only logged: the person is already enrolled, so the id is still returned and
  // the staged row is still removed.
  if (!linked.has_value()) {
    logging::write("[Speaker] claim_meeting_link_failed err={}", linked.error());
  }
  cluster_voiceprints::unstage_cluster_voiceprint(context, conversation_id, cluster_id);
  logging::write("[Speaker] claimed_cluster conversation={} cluster={} speaker={}", conversation_id,
                 cluster_id, person_id);
  return person_id;
}

}  // namespace speaker_verification::commands
