// Snapshots of ended live-meeting journals in the user's database: the whole
// journal text with its revision and event digests, one row per meeting card in
// `meeting_pi_context`, so a meeting can be resumed after a restart; and the
// restore that rebuilds the journal file and an open session from that row.
// General-chat journals are never kept.
//
// Both run on the blocking pool: save under the journal mutex (from
// end_journal), restore reading the row before taking it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "core/json.h"
#include "core/result.h"
#include "meeting_context/app.h"
#include "meeting_context/journal.h"

namespace meeting_context::persistence {

// One event digest in a snapshot: an array of exactly 32 integers 0 to 255.
struct DigestBytes {
  core::crypto::Sha256Digest bytes{};
};

}  // namespace meeting_context::persistence

template <>
struct core::json::Codec<meeting_context::persistence::DigestBytes> {
  static Status read(Value value, meeting_context::persistence::DigestBytes& out);
  static void write(Writer& writer, const meeting_context::persistence::DigestBytes& in);
};

namespace meeting_context::persistence {

struct Snapshot {
  std::string markdown;
  std::uint64_t revision = 0;
  std::map<std::string, DigestBytes> event_hashes;
  std::optional<std::string> resume_state;
};

constexpr auto json_record(core::json::Tag<Snapshot>) {
  using core::json::field;
  return core::json::record<Snapshot>(
      "Snapshot", {.deny_unknown_fields = false, .accept_array = true},
      field<&Snapshot::markdown>("markdown"), field<&Snapshot::revision>("revision"),
      field<&Snapshot::event_hashes>("event_hashes"),
      field<&Snapshot::resume_state>("resume_state", {.default_if_missing = true}));
}

// The stored form and its reader (strict: nothing but whitespace after it).
std::string encode_snapshot(const Snapshot& snapshot);
Result<Snapshot> decode_snapshot(std::string_view text);

// Keeps a live meeting's journal in the database. A meeting card that does not
// exist yet fails with "meeting card is not saved yet" (the journal stays open,
// so the end can be tried again once the card is saved).
Status save(const App& app, std::string_view meeting_id, const JournalSession& session,
            const std::optional<std::string>& resume_state);

// Rebuilds the journal from its snapshot; answers the stored resume state, or none
// (no snapshot stored, nothing created; or one without a resume state).
Result<std::optional<std::string>> restore(MeetingContextJournalState& state,
                                           std::string_view meeting_id, std::string_view journal_id,
                                           std::string_view owner_scope);

// Puts the snapshot's text into the new session's file and takes its revision and
// length.
Status write_snapshot(JournalSession& session, const Snapshot& snapshot);

}  // namespace meeting_context::persistence
