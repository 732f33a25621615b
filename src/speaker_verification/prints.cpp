/*
 * Keeps several voiceprints per person as rows of `speaker_voiceprints` and derives from them the
 * single unit-length mean stored in `speakers`. The public writers check the voiceprint, open a
 * connection and do their reads and writes inside one immediate transaction that ends with
 * sync_centroid, so the mean and the count are committed together with the rows they come from. A
 * voiceprint too close to a known one is not stored, and a person over the cap loses the most
 * redundant one. People who have only a mean in `speakers` are read as having one prototype
 * without an id, which becomes a real row when a second voiceprint arrives. Enrolling and adding
 * announce the person only after the commit.
 */
#include "speaker_verification/prints.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "logging/logging.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::prints {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::Step;
using platform::sqlite::TransactionKind;

std::mutex fault_mutex;
std::function<Status()> write_fault;  // guarded by fault_mutex

// Copies the hook under the lock and calls it after release, so a hook that itself calls
// set_write_fault does not deadlock. With no hook set the check succeeds.
Status check_fault() {
  std::function<Status()> fault;
  {
    std::lock_guard lock(fault_mutex);
    fault = write_fault;
  }
  return fault ? fault() : Status{};
}

// Runs one write statement with its parameters bound by `bind`.
Status write(Connection& connection, const char* sql,
             const std::function<Status(Statement&)>& bind) {
  // Runs before the statement is prepared, so a fault stops this write before it touches the
  // database and reaches the caller as an ordinary write error.
  BV_TRY(check_fault());
  BV_ASSIGN_OR_RETURN(Statement statement, connection.prepare(sql));
  BV_TRY(bind(statement));
  // One step is enough because the statements passed here return no rows.
  BV_TRY(statement.step());
  return {};
}

// Passes a row with an empty embedding, which keeps prototypes_of from falling back to the mean in
// `speakers`. The result therefore holds only stored rows, each with its id; eviction and the
// centroid rely on that.
std::vector<Prototype> voiceprint_rows(Connection& connection, std::string_view id) {
  return prototypes_of(connection, SpeakerRow{.id = std::string(id)});
}

// A cosine exactly at the threshold already counts as a duplicate. Prototypes of another length
// are skipped, as they cannot be compared with `e`.
bool has_near_duplicate(const std::vector<Prototype>& prototypes, std::span<const float> e) {
  for (const auto& p : prototypes) {
    if (p.embedding.size() == voiceprint_dim &&
        cosine_floored(p.embedding, e) >= near_duplicate_cosine)
      return true;
  }
  return false;
}

// Writes out a lone legacy prototype as a voiceprint row (clean_ms 0).
Status write_out_legacy(Connection& connection, std::string_view id,
                        const std::vector<Prototype>& prototypes, std::int64_t now) {
  // The missing id is what marks a prototype taken from `speakers`. It has to become a row before
  // a new voiceprint is inserted: once one usable row exists, prototypes_of no longer looks at the
  // stored mean, and the old voice would drop out of the next centroid.
  if (prototypes.empty()) return {};
  for (const auto& p : prototypes) {
    if (p.id) return {};
  }
  for (const auto& p : prototypes) {
    BV_TRY(insert_prototype(connection, id, p.embedding, 0, std::nullopt, now));
  }
  return {};
}

// Runs `body` and commits only if it succeeds. The immediate kind takes SQLite's write lock at the
// start, so no other connection can write between the body's reads and the writes that depend on
// them. A failed commit replaces the body's result with the error, so a value returned from here
// means the changes are stored.
template <class F>
auto in_transaction(Connection& connection, F&& body) -> decltype(body()) {
  auto tx = connection.begin(TransactionKind::immediate);
  if (!tx.has_value()) return std::unexpected(tx.error());
  auto result = body();
  if (!result.has_value()) return result;  // the transaction rolls back as it goes
  if (Status committed = tx->commit(); !committed.has_value())
    return std::unexpected(committed.error());
  return result;
}

}  // namespace

const char* label(PrintAction action) {
  switch (action) {
    case PrintAction::Created:
      return "created";
    case PrintAction::ReplacedStale:
      return "replaced_stale";
    case PrintAction::Appended:
      return "appended";
    case PrintAction::RefreshedRedundant:
      return "refreshed_redundant";
  }
  // Reached only by a value outside the enumeration.
  return "created";
}

// An empty function removes the fault again.
void set_write_fault(std::function<Status()> fault) {
  std::lock_guard lock(fault_mutex);
  write_fault = std::move(fault);
}

Result<std::vector<SpeakerRow>> speaker_rows(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT id, name, embedding, embedding_model FROM speakers WHERE is_active = 1 ORDER BY "
      "created_at ASC");
  if (!statement.has_value()) return error("prepare speakers failed: " + statement.error());
  std::vector<SpeakerRow> rows;
  Status walked = statement->for_each_row([&](const Statement& row) -> Status {
    // One such row fails the whole read instead of being skipped, so callers never decide on a
    // partial list of people.
    if (row.is_null(0) || row.is_null(1) || row.is_null(2))
      return error("NULL in a required column");
    SpeakerRow r{
        .id = row.column_text(0), .name = row.column_text(1), .embedding = row.column_text(2)};
    // A NULL model stays empty, which prototypes_of treats like the current model.
    if (!row.is_null(3)) r.embedding_model = row.column_text(3);
    rows.push_back(std::move(r));
    return {};
  });
  if (!walked.has_value()) return error("read speakers failed: " + walked.error());
  return rows;
}

// Best effort: database errors and unreadable or unusable values just yield fewer prototypes, so
// an empty result can mean no voiceprint, one of another model, or a failed read.
std::vector<Prototype> prototypes_of(Connection& connection, const SpeakerRow& row) {
  std::vector<Prototype> out;
  auto statement = connection.prepare(
      "SELECT id, embedding_b64 FROM speaker_voiceprints WHERE speaker_id = ?1 AND model = ?2 "
      "ORDER BY created_at ASC");
  if (statement.has_value() && statement->bind_text(1, row.id).has_value() &&
      statement->bind_text(2, current_model).has_value()) {
    (void)statement->for_each_row([&](const Statement& r) -> Status {
      if (r.is_null(0) || r.is_null(1)) return {};
      auto values = commands::persistence::deserialize_embedding(r.column_text(1));
      if (values.has_value() && is_usable(*values)) {
        out.push_back(Prototype{.id = r.column_text(0), .embedding = std::move(*values)});
      }
      return {};
    });
  }
  // Used only when no usable row was found. A mean made by another model is refused because its
  // numbers are not comparable, and enrol_or_update then sees the person as stale. The prototype
  // is left without an id on purpose; see write_out_legacy.
  if (out.empty() && (!row.embedding_model || *row.embedding_model == current_model) &&
      !row.embedding.empty()) {
    auto mean = commands::persistence::deserialize_embedding(row.embedding);
    if (mean.has_value() && is_usable(*mean))
      out.push_back(Prototype{.embedding = std::move(*mean)});
  }
  return out;
}

// Recomputes the person's mean from the stored rows of the current model and returns how many
// there are. Call it after every change to those rows and inside the same transaction, or
// `embedding` and `embedding_count` no longer match them.
Result<std::size_t> sync_centroid(Connection& connection, std::string_view id, std::int64_t now) {
  const std::vector<Prototype> prototypes = voiceprint_rows(connection, id);
  // With no stored rows the person's row is left untouched, timestamps included.
  if (prototypes.empty()) return 0;
  std::vector<float> sum(voiceprint_dim, 0.0f);
  for (const auto& p : prototypes) {
    // Reads voiceprint_dim values from each prototype, so it depends on is_usable having rejected
    // shorter ones.
    for (std::size_t i = 0; i < voiceprint_dim; ++i) sum[i] += p.embedding[i];
  }
  float squares = 0;
  for (const float v : sum) squares += v * v;
  const float length = std::sqrt(squares);
  // Scaling to length 1 makes a division by the count unnecessary: in two dimensions (1, 0) and
  // (0, 1) sum to (1, 1), length about 1.414, giving (0.707, 0.707). Voiceprints that cancel out
  // leave a sum near zero, which is stored unscaled rather than blown up by the division.
  if (length > 1e-10f) {
    for (float& v : sum) v /= length;
  }
  const auto count = static_cast<std::int64_t>(prototypes.size());
  Status written =
      write(connection,
            "UPDATE speakers SET embedding = ?1, embedding_count = ?2, embedding_model "
            "= ?3, updated_at = ?4, last_seen_at = ?4 WHERE id = ?5",
            [&](Statement& s) -> Status {
              BV_TRY(s.bind_text(1, serialize_embedding(sum)));
              BV_TRY(s.bind_int64(2, count));
              BV_TRY(s.bind_text(3, current_model));
              // ?4 appears twice in the statement, so this one value sets both `updated_at` and
              // `last_seen_at`.
              BV_TRY(s.bind_int64(4, now));
              return s.bind_text(5, id);
            });
  if (!written.has_value()) return error("update person failed: " + written.error());
  return prototypes.size();
}

// Adds the row only; the cap and the centroid are left to the caller, which must run
// evict_most_redundant and sync_centroid as needed. The row is tagged with the current model, so
// `embedding` has to come from that model.
Status insert_prototype(Connection& connection, std::string_view id,
                        std::span<const float> embedding, std::int64_t clean_ms,
                        std::optional<std::string_view> source, std::int64_t now) {
  Status written =
      write(connection,
            "INSERT INTO speaker_voiceprints (id, speaker_id, model, embedding_b64, clean_ms, "
            "source_conversation, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            [&](Statement& s) -> Status {
              BV_TRY(s.bind_text(1, new_uuid()));
              BV_TRY(s.bind_text(2, id));
              BV_TRY(s.bind_text(3, current_model));
              BV_TRY(s.bind_text(4, serialize_embedding(embedding)));
              BV_TRY(s.bind_int64(5, clean_ms));
              if (source) {
                BV_TRY(s.bind_text(6, *source));
              } else {
                BV_TRY(s.bind_null(6));
              }
              return s.bind_int64(7, now);
            });
  if (!written.has_value()) return error("save voiceprint failed: " + written.error());
  return {};
}

// Deletes one voiceprint per round until the cap holds. The rows are read again each time because
// a deletion changes how redundant the remaining ones are.
Status evict_most_redundant(Connection& connection, std::string_view id) {
  for (;;) {
    const std::vector<Prototype> prototypes = voiceprint_rows(connection, id);
    if (prototypes.size() <= prototype_cap) return {};
    std::size_t chosen = 0;
    float chosen_redundancy = std::numeric_limits<float>::lowest();
    for (std::size_t j = 0; j < prototypes.size(); ++j) {
      // Redundancy is the highest cosine to any other prototype. With A-B 0.9, A-C 0.2 and B-C 0.3
      // the scores are A 0.9, B 0.9 and C 0.3.
      float redundancy = std::numeric_limits<float>::lowest();
      for (std::size_t k = 0; k < prototypes.size(); ++k) {
        if (k == j) continue;
        const float c = cosine_floored(prototypes[j].embedding, prototypes[k].embedding);
        if (!std::isnan(c) && c > redundancy) redundancy = c;
      }
      // The strict comparison lets the first of equals win, and rows come oldest first, so in the
      // example above A is deleted if it is older than B. NaN cosines were left out of the score
      // and cannot upset the comparison.
      if (j == 0 || redundancy > chosen_redundancy) {
        chosen = j;
        chosen_redundancy = redundancy;
      }
    }
    Status deleted = write(connection, "DELETE FROM speaker_voiceprints WHERE id = ?1",
                           [&](Statement& s) { return s.bind_text(1, *prototypes[chosen].id); });
    if (!deleted.has_value()) return error("evict voiceprint failed: " + deleted.error());
  }
}

// Reads the person back from the database so that the event carries the stored count and times. It
// must run after the commit, otherwise the interface could hear of a change that is then rolled
// back. If the row cannot be read, no event is sent and the caller is not told, since the change
// itself already stands.
void announce(const Context& context, Connection& connection, std::string_view id, bool is_new) {
  auto statement = connection.prepare(
      "SELECT name, embedding_count, created_at, updated_at, last_seen_at FROM speakers WHERE id "
      "= ?1");
  if (!statement.has_value() || !statement->bind_text(1, id).has_value()) return;
  auto step = statement->step();
  if (!step.has_value() || *step != Step::row) return;
  core::json::Writer w;
  w.begin_object();
  w.key("created_at");
  w.signed_integer(statement->column_int64(2));
  w.key("embedding_count");
  w.signed_integer(statement->column_int64(1));
  w.key("id");
  w.string(id);
  w.key("is_active");
  w.boolean(true);
  w.key("last_seen_at");
  if (statement->is_null(4)) {
    w.null();
  } else {
    w.signed_integer(statement->column_int64(4));
  }
  w.key("name");
  w.string(statement->column_text(0));
  w.key("needs_reenrollment");
  w.boolean(false);
  w.key("updated_at");
  w.signed_integer(statement->column_int64(3));
  w.end_object();
  context.send(is_new ? "speaker-save" : "speaker-update", w.take());
}

Result<std::pair<PrintAction, std::size_t>> add_prototype(const Context& context,
                                                          std::string_view id,
                                                          std::span<const float> embedding,
                                                          std::int64_t clean_ms,
                                                          std::optional<std::string> source) {
  if (!is_usable(embedding)) return error("unusable voiceprint");
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  Connection& connection = opened.connection;
  // One timestamp serves every write of the operation, so the person's row and its new voiceprints
  // agree.
  const std::int64_t now = context.now();
  auto done = in_transaction(connection, [&]() -> Result<std::pair<PrintAction, std::size_t>> {
    BV_ASSIGN_OR_RETURN(std::vector<SpeakerRow> rows, speaker_rows(connection));
    // speaker_rows returns active people only, so the id of an inactive person also ends in
    // "person not found".
    const SpeakerRow* row = nullptr;
    for (const auto& r : rows) {
      if (r.id == id) {
        row = &r;
        break;
      }
    }
    if (!row) return error("person not found");
    const std::vector<Prototype> prototypes = prototypes_of(connection, *row);
    PrintAction action = PrintAction::RefreshedRedundant;
    if (!has_near_duplicate(prototypes, embedding)) {
      // The order matters: the old mean becomes a row first, then the new voiceprint joins it, and
      // only then is the cap applied to both. The new voiceprint can itself be the one evicted.
      BV_TRY(write_out_legacy(connection, id, prototypes, now));
      BV_TRY(insert_prototype(connection, id, embedding, clean_ms, source, now));
      BV_TRY(evict_most_redundant(connection, id));
      action = PrintAction::Appended;
    }
    BV_ASSIGN_OR_RETURN(std::size_t count, sync_centroid(connection, id, now));
    return std::pair{action, count};
  });
  if (done.has_value()) announce(context, connection, id, false);
  return done;
}

// Finds the person by normalised name and creates, extends or renews them, returning the id and
// what was done. `as_new_person` forces a separate person even when the name is already in use.
Result<std::pair<std::string, PrintAction>> enrol_or_update(
    const Context& context, std::string_view name, std::span<const float> embedding,
    std::int64_t clean_ms, std::optional<std::string> source, bool as_new_person) {
  if (!is_usable(embedding)) {
    return error(
        fmt::format("voiceprint has {} dimensions, expected {}", embedding.size(), voiceprint_dim));
  }
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  Connection& connection = opened.connection;
  const std::int64_t now = context.now();
  bool is_new = false;
  std::size_t count = 0;
  auto done = in_transaction(connection, [&]() -> Result<std::pair<std::string, PrintAction>> {
    BV_ASSIGN_OR_RETURN(std::vector<SpeakerRow> rows, speaker_rows(connection));
    const std::string key = commands::persistence::normalize_name(name);
    const SpeakerRow* match = nullptr;
    // Rows come oldest first, so among people with equal normalised names the longest-standing one
    // is matched.
    for (const auto& r : rows) {
      if (commands::persistence::normalize_name(r.name) == key) {
        match = &r;
        break;
      }
    }
    std::string person_id;
    PrintAction action = PrintAction::Created;
    if (!match || as_new_person) {
      std::string chosen(name);
      if (match) {
        // Counts up from 2 until the name is free: if "Ana" and "Ana 2" exist, the new person
        // becomes "Ana 3". Candidates are compared in normalised form, the same way the match
        // above is made. The loop ends because the list of people is finite.
        for (std::uint64_t k = 2;; ++k) {
          std::string candidate = fmt::format("{} {}", name, k);
          const std::string candidate_key = commands::persistence::normalize_name(candidate);
          bool taken = false;
          for (const auto& r : rows) {
            if (commands::persistence::normalize_name(r.name) == candidate_key) taken = true;
          }
          if (!taken) {
            chosen = std::move(candidate);
            break;
          }
        }
      }
      person_id = new_uuid();
      Status saved =
          write(connection,
                "INSERT INTO speakers (id, name, embedding, embedding_count, created_at, "
                "updated_at, last_seen_at, is_active, embedding_model) VALUES (?1, ?2, "
                "?3, 1, ?4, ?4, ?4, 1, ?5)",
                [&](Statement& s) -> Status {
                  BV_TRY(s.bind_text(1, person_id));
                  BV_TRY(s.bind_text(2, chosen));
                  // The raw voiceprint and the count of 1 are provisional; sync_centroid below
                  // overwrites them with the unit-length mean before the commit.
                  BV_TRY(s.bind_text(3, serialize_embedding(embedding)));
                  BV_TRY(s.bind_int64(4, now));
                  return s.bind_text(5, current_model);
                });
      if (!saved.has_value()) return error("save person failed: " + saved.error());
      BV_TRY(insert_prototype(connection, person_id, embedding, clean_ms, source, now));
      is_new = true;
    } else {
      person_id = match->id;
      const std::vector<Prototype> prototypes = prototypes_of(connection, *match);
      if (!prototypes.empty()) {
        if (has_near_duplicate(prototypes, embedding)) {
          action = PrintAction::RefreshedRedundant;
        } else {
          BV_TRY(write_out_legacy(connection, person_id, prototypes, now));
          BV_TRY(insert_prototype(connection, person_id, embedding, clean_ms, source, now));
          BV_TRY(evict_most_redundant(connection, person_id));
          action = PrintAction::Appended;
        }
      } else {
        // Nothing usable was found for the current model, so the person starts afresh. The
        // statement has no model filter and therefore also removes rows of other models, which
        // prototypes_of does not return.
        Status cleared = write(connection, "DELETE FROM speaker_voiceprints WHERE speaker_id = ?1",
                               [&](Statement& s) { return s.bind_text(1, person_id); });
        if (!cleared.has_value())
          return error("clear stale voiceprints failed: " + cleared.error());
        BV_TRY(insert_prototype(connection, person_id, embedding, clean_ms, source, now));
        action = PrintAction::ReplacedStale;
      }
    }
    // `count` lives outside the lambda because the log line after the commit needs it, while the
    // result carries only the id and the action.
    BV_ASSIGN_OR_RETURN(count, sync_centroid(connection, person_id, now));
    return std::pair{person_id, action};
  });
  if (!done.has_value()) return done;
  logging::write(
      "[Speaker Verification] enrol_or_update person={} action={} prototypes={} clean_ms={}",
      done->first, label(done->second), count, clean_ms);
  announce(context, connection, done->first, is_new);
  return done;
}

// Feeds a recognised voice back into the person's prototypes. It returns nothing: a failure ends
// in the log, so the recognition that led here is not affected by it.
void adapt_after_match(const Context& context, std::string_view id,
                       std::span<const float> embedding, std::int64_t clean_ms,
                       std::optional<std::string> source) {
  auto added = add_prototype(context, id, embedding, clean_ms, std::move(source));
  if (added.has_value()) {
    logging::write(
        "[Speaker Verification] adapt_after_match person={} action={} prototypes={} clean_ms={}",
        id, label(added->first), added->second, clean_ms);
  } else {
    logging::write("[Speaker Verification] adapt_after_match_failed person={} err={}", id,
                   added.error());
  }
}

// Drops all of the person's voiceprints, whatever their model, and stores this one in their place.
// Both happen in one transaction, so a failed insert leaves the old voiceprints as they were. No
// event is sent from here.
Status replace_prototypes(const Context& context, std::string_view id,
                          std::span<const float> embedding, std::int64_t clean_ms) {
  if (!is_usable(embedding)) return error("unusable voiceprint");
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  Connection& connection = opened.connection;
  const std::int64_t now = context.now();
  auto done = in_transaction(connection, [&]() -> Result<std::size_t> {
    Status cleared = write(connection, "DELETE FROM speaker_voiceprints WHERE speaker_id = ?1",
                           [&](Statement& s) { return s.bind_text(1, id); });
    if (!cleared.has_value()) return error("clear voiceprints failed: " + cleared.error());
    BV_TRY(insert_prototype(connection, id, embedding, clean_ms, std::nullopt, now));
    return sync_centroid(connection, id, now);
  });
  if (!done.has_value()) return std::unexpected(done.error());
  return {};
}

}  // namespace speaker_verification::prints
