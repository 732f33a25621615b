// The known-people store: one row per person in `speakers` of the signed-in
// user's database, with the person's name and mean voiceprint. Every people
// operation opens its own connection with get_db_connection(), which also
// guards the table's shape and imports the people of the legacy shared
// database once per user.
//
// Readers turn rows into SpeakerInfo (every active person, flagged when the
// voiceprint cannot serve the current model) or Speaker (usable voiceprints
// only). Writers announce each change to the interface: "speaker-update" with
// the person, "speaker-delete" with the id.
//
// Blocking: every function here does database and file I/O; run it on the
// blocking pool. Errors are texts, listed with each function.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "speaker_verification/context.h"
#include "speaker_verification/records.h"

namespace speaker_verification::commands::persistence {

struct StoredSpeakerRow {
  std::string id;
  std::string name;
  std::string embedding;
  std::int32_t embedding_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_seen_at;
  bool is_active = true;
  std::optional<std::string> embedding_model;
};

inline constexpr std::string_view legacy_marker_name = ".speakers_seeded_v2";

// A fresh connection with the table and its indexes ensured and the legacy
// import run when due. Errors: the open's text, "Failed to ensure speakers
// table: {}", "Failed to ensure speakers index: {}".
Result<platform::sqlite::Connection> get_db_connection(const Context& context);

// Copies the people of the legacy shared database into `connection` once per
// user (see the source for the outcome of each case). Never fails.
void seed_speakers_from_legacy_root_once(const Context& context,
                                         platform::sqlite::Connection& connection);

// Active rows, oldest first. Errors: "Failed to prepare participant query: {}",
// "Failed to execute participant query: {}", "Failed to read participant: {}".
Result<std::vector<StoredSpeakerRow>> read_stored_speaker_rows(
    platform::sqlite::Connection& connection);

// Whether the stored voiceprint cannot serve the current model.
bool needs_reenrollment(const StoredSpeakerRow& row);
SpeakerInfo stored_row_to_info(const StoredSpeakerRow& row);
// The event object of a person (needs_reenrollment false), as JSON text.
std::string to_speaker_info(const Speaker& speaker);
SpeakerInfo info_of(const Speaker& speaker);

Result<std::vector<Speaker>> load_speakers_from_db_sync(const Context& context);
Result<std::vector<SpeakerInfo>> load_speaker_infos_from_db_sync(const Context& context);

// Rewrites the person's row and emits "speaker-update". Errors: "Failed to
// update speaker: {}", "Speaker not found" (no row with that id; nothing emitted).
Status update_speaker_in_db(const Context& context, const Speaker& speaker);

// Deletes the person and their prototypes in one transaction and emits
// "speaker-delete" (also when no row had that id). Errors: "Failed to delete
// speaker: {}".
Result<bool> delete_speaker_from_db(const Context& context, std::string_view id);

// Gives an existing person a fresh voiceprint and name; replaces their prototypes.
Result<Speaker> replace_speaker_voiceprint(const Context& context, std::string_view new_name,
                                           std::span<const float> voiceprint,
                                           const SpeakerInfo& existing);

}  // namespace speaker_verification::commands::persistence
