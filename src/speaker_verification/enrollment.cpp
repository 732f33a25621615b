/*
 * Compares a typed name with the active people by normalised name, then creates a person, replaces
 * the one unusable voiceprint, or parks the voice and hands back the candidates. Something must be
 * parked before finalize_enrollment can succeed; it empties the slot first, so one parked voice
 * serves one decision. People are loaded afresh at each step, since the list may change while the
 * user is choosing. Adding a voice to a person goes through prints::add_prototype, and most
 * failures travel up as Result errors.
 */
#include "speaker_verification/enrollment.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "core/utf8.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"
#include "speaker_verification/persistence.h"
#include "speaker_verification/prints.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::commands::enrollment {
namespace {

namespace persistence = commands::persistence;

std::mutex pending_mutex;
std::optional<PendingEnrollment> pending_slot;  // guarded by pending_mutex

EnrollOutcome outcome(OutcomeKind kind, const Speaker& speaker) {
  return EnrollOutcome{.kind = kind, .speaker = persistence::info_of(speaker), .candidates = {}};
}

}  // namespace

// The slot holds one entry: parking a second enrolment replaces a first that nobody has answered
// yet.
void set_pending(PendingEnrollment pending) {
  std::lock_guard lock(pending_mutex);
  pending_slot = std::move(pending);
}

std::optional<PendingEnrollment> take_pending() {
  std::lock_guard lock(pending_mutex);
  // The exchange empties the slot under the same lock that reads it, so two callers cannot both
  // receive one enrolment. Moving out of the optional alone would leave it engaged with a hollow
  // value.
  return std::exchange(pending_slot, std::nullopt);
}

// Names are compared in normalised form but returned as given. With active people "Ann" and "Ann
// (2)", asking for "Ann" yields "Ann (3)". The names of inactive people are free for reuse.
std::string next_available_name(std::string_view name, const std::vector<SpeakerInfo>& people) {
  std::set<std::string> taken;
  for (const auto& p : people) {
    if (p.is_active) taken.insert(persistence::normalize_name(p.name));
  }
  if (!taken.contains(persistence::normalize_name(name))) return std::string(name);
  for (int i = 2; i <= 9999; ++i) {
    std::string candidate = fmt::format("{} ({})", name, i);
    if (!taken.contains(persistence::normalize_name(candidate))) return candidate;
  }
  return fmt::format("{} ({})", name, new_uuid());
}

Result<Speaker> create_speaker(const Context& context, std::string_view name,
                               std::span<const float> embedding) {
  // One clock reading serves all three timestamps, so a new person starts with them equal.
  const std::int64_t now = context.now();
  Speaker speaker{.id = new_uuid(),
                  .name = std::string(name),
                  .embedding = std::vector<float>(embedding.begin(), embedding.end()),
                  .embedding_count = 1,
                  .created_at = now,
                  .updated_at = now,
                  .last_seen_at = now,
                  .is_active = true};
  {
    // The inner scope ends this connection's lifetime before add_prototype runs on the same
    // context. A failure to connect is returned without the "Failed to save speaker" prefix.
    BV_ASSIGN_OR_RETURN(platform::sqlite::Connection connection,
                        persistence::get_db_connection(context));
    // The macros return from the function around them. The lambda catches those returns for
    // prepare, bind and step, so each such error gets the prefix below instead of leaving
    // create_speaker directly.
    Status saved = [&]() -> Status {
      BV_ASSIGN_OR_RETURN(
          platform::sqlite::Statement insert,
          connection.prepare("INSERT INTO speakers (id, name, embedding, embedding_count, "
                             "created_at, updated_at, last_seen_at, is_active, embedding_model) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
      BV_TRY(insert.bind_text(1, speaker.id));
      BV_TRY(insert.bind_text(2, speaker.name));
      BV_TRY(insert.bind_text(3, serialize_embedding(speaker.embedding)));
      BV_TRY(insert.bind_int64(4, 1));
      BV_TRY(insert.bind_int64(5, now));
      BV_TRY(insert.bind_int64(6, now));
      BV_TRY(insert.bind_int64(7, now));
      BV_TRY(insert.bind_int64(8, 1));
      // The model name is stored beside the vector, recording which model the values belong to.
      BV_TRY(insert.bind_text(9, current_model));
      BV_TRY(insert.step());
      return {};
    }();
    if (!saved.has_value()) return error(fmt::format("Failed to save speaker: {}", saved.error()));
    // Sent only once the insert has succeeded, and before the prototype is added.
    context.send("speaker-save", persistence::to_speaker_info(speaker));
  }
  // By now the row is saved, so a prototype failure is only logged. Returning an error would
  // report a failed enrolment for a person who exists.
  if (auto added = prints::add_prototype(context, speaker.id, embedding, 5000, std::nullopt);
      !added.has_value()) {
    logging::write("[Speaker Verification] enrol_prototype_failed err={}", added.error());
  }
  logging::write("[Speaker Verification] ✅ Enrolled speaker '{}' (id: {})", speaker.name,
                 speaker.id);
  return speaker;
}

Result<EnrollOutcome> resolve_enrollment(const Context& context, std::string_view name,
                                         std::span<const float> embedding) {
  // Invalid UTF-8 is dealt with before trimming, so the name that is compared, stored and parked
  // is the cleaned one.
  const std::string valid = core::utf8::to_valid(name);
  const std::string trimmed(core::utf8::trim_white_space(valid));
  // A name of nothing but white space ends here, before any database work.
  if (trimmed.empty()) return error("enrollment name is empty");
  const std::string key = persistence::normalize_name(trimmed);
  BV_ASSIGN_OR_RETURN(std::vector<SpeakerInfo> people,
                      persistence::load_speaker_infos_from_db_sync(context));
  std::vector<SpeakerInfo> matches;
  for (const auto& p : people) {
    if (p.is_active && persistence::normalize_name(p.name) == key) matches.push_back(p);
  }
  if (matches.empty()) {
    BV_ASSIGN_OR_RETURN(Speaker created, create_speaker(context, trimmed, embedding));
    return outcome(OutcomeKind::enrolled, created);
  }
  // The voiceprint is replaced without asking only when a single person matches. With two or more
  // matches the name does not say whose voice this is, so the user decides even if one of them
  // needs re-enrolment.
  if (matches.size() == 1 && matches.front().needs_reenrollment) {
    BV_ASSIGN_OR_RETURN(Speaker replaced, persistence::replace_speaker_voiceprint(
                                              context, trimmed, embedding, matches.front()));
    return outcome(OutcomeKind::merged, replaced);
  }
  logging::write("[Speaker Verification] Name '{}' already exists ({} match(es)) — asking the user",
                 trimmed, matches.size());
  EnrollOutcome clash{.kind = OutcomeKind::name_exists, .speaker = {}, .candidates = {}};
  for (const auto& m : matches) {
    clash.candidates.push_back(SpeakerCandidate{.id = m.id,
                                                .name = m.name,
                                                .last_seen_at = m.last_seen_at,
                                                .embedding_count = m.embedding_count,
                                                .needs_reenrollment = m.needs_reenrollment});
  }
  // Parks a copy of the samples, because the span belongs to the caller and the answer arrives in
  // a later call. The trimmed name is kept, not the raw input.
  set_pending(
      PendingEnrollment{.embedding = {embedding.begin(), embedding.end()}, .name = trimmed});
  return clash;
}

// Writes first and then reads the people back, so the returned Speaker shows the state after the
// merge. If the id is missing from that list the call fails, although the prototype was already
// added.
Result<Speaker> merge_into(const Context& context, std::span<const float> voiceprint,
                           std::string_view into_id) {
  BV_ASSIGN_OR_RETURN(auto added,
                      prints::add_prototype(context, into_id, voiceprint, 5000, std::nullopt));
  logging::write("[Speaker Verification] enrol_or_update person={} action={} prototypes={}",
                 into_id, prints::label(added.first), added.second);
  BV_ASSIGN_OR_RETURN(std::vector<Speaker> people,
                      persistence::load_speakers_from_db_sync(context));
  for (const auto& p : people) {
    if (p.id == into_id) return p;
  }
  return error("participant disappeared after update");
}

Result<EnrollOutcome> finalize_enrollment(const Context& context, std::string_view decision,
                                          std::optional<std::string> candidate_id) {
  // Taken before the decision is looked at, so an unknown decision or a missing candidate_id also
  // uses up the parked enrolment, and the name must then be resolved again.
  std::optional<PendingEnrollment> pending = take_pending();
  if (!pending) return error("no pending enrollment to finalize");
  if (decision == "separate") {
    BV_ASSIGN_OR_RETURN(std::vector<SpeakerInfo> people,
                        persistence::load_speaker_infos_from_db_sync(context));
    // The name is worked out from the current list, not the one seen when parking. If "Ann" has
    // since become inactive, the new person is plain "Ann"; otherwise "Ann (2)" or the next free
    // number.
    const std::string name = next_available_name(pending->name, people);
    BV_ASSIGN_OR_RETURN(Speaker created, create_speaker(context, name, pending->embedding));
    return outcome(OutcomeKind::enrolled, created);
  }
  if (decision == "merge") {
    if (!candidate_id) return error("merge decision requires candidate_id");
    BV_ASSIGN_OR_RETURN(std::vector<SpeakerInfo> people,
                        persistence::load_speaker_infos_from_db_sync(context));
    // Points into `people`, which must stay alive and unchanged until the last use of `chosen`.
    const SpeakerInfo* chosen = nullptr;
    for (const auto& p : people) {
      if (p.id == *candidate_id) {
        chosen = &p;
        break;
      }
    }
    if (!chosen) return error("selected speaker no longer exists");
    // An unusable voiceprint is replaced, not added to, and the person keeps their own stored name
    // instead of the parked one.
    if (chosen->needs_reenrollment) {
      BV_ASSIGN_OR_RETURN(Speaker replaced,
                          persistence::replace_speaker_voiceprint(context, chosen->name,
                                                                  pending->embedding, *chosen));
      return outcome(OutcomeKind::merged, replaced);
    }
    BV_ASSIGN_OR_RETURN(std::vector<Speaker> full,
                        persistence::load_speakers_from_db_sync(context));
    // The person must also appear in the full list, which merge_into reads back. Checking first
    // means an absent person gets an error before a prototype is written.
    bool present = false;
    for (const auto& p : full) present = present || p.id == *candidate_id;
    if (!present) return error("selected speaker no longer exists");
    BV_ASSIGN_OR_RETURN(Speaker merged, merge_into(context, pending->embedding, *candidate_id));
    return outcome(OutcomeKind::merged, merged);
  }
  // Decisions are matched exactly, so "Merge" with a capital ends here too.
  return error(fmt::format("unknown enrollment decision '{}'", decision));
}

}  // namespace speaker_verification::commands::enrollment
