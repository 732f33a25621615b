// Voiceprint prototypes: up to 12 embeddings of the current model per person
// (table `speaker_voiceprints`), each with the clean speech behind it and the
// meeting it came from. A person's stored mean in `speakers` is always the
// unit-length mean of their prototypes, with `embedding_count` their number.
//
// Adding an embedding within cosine 0.97 of a prototype stores nothing (the
// mean and times are refreshed); more than 12 evicts the most redundant one,
// oldest first on a tie. A person enrolled before prototypes existed has their
// stored mean as a one-element "legacy" prototype until the first addition
// writes it out. Each operation runs in one BEGIN IMMEDIATE transaction on its
// own connection, so a failure part way leaves the person as they were.
//
// Blocking database I/O: the blocking pool or the diarization worker. Events
// ("speaker-save" for a new person, "speaker-update" otherwise) are sent after
// the commit.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "speaker_verification/context.h"

namespace speaker_verification::prints {

inline constexpr float near_duplicate_cosine = 0.97f;
inline constexpr std::size_t prototype_cap = 12;

enum class PrintAction { Created, ReplacedStale, Appended, RefreshedRedundant };

// "created", "replaced_stale", "appended", "refreshed_redundant".
const char* label(PrintAction action);

struct SpeakerRow {
  std::string id;
  std::string name;
  std::string embedding;
  std::optional<std::string> embedding_model;
};

struct Prototype {
  std::optional<std::string> id;  // absent for the legacy prototype
  std::vector<float> embedding;
};

Result<std::vector<SpeakerRow>> speaker_rows(platform::sqlite::Connection& connection);
std::vector<Prototype> prototypes_of(platform::sqlite::Connection& connection,
                                     const SpeakerRow& row);
Result<std::size_t> sync_centroid(platform::sqlite::Connection& connection, std::string_view id,
                                  std::int64_t now);
Status insert_prototype(platform::sqlite::Connection& connection, std::string_view id,
                        std::span<const float> embedding, std::int64_t clean_ms,
                        std::optional<std::string_view> source, std::int64_t now);
Status evict_most_redundant(platform::sqlite::Connection& connection, std::string_view id);

Result<std::pair<PrintAction, std::size_t>> add_prototype(const Context& context,
                                                          std::string_view id,
                                                          std::span<const float> embedding,
                                                          std::int64_t clean_ms,
                                                          std::optional<std::string> source);

Result<std::pair<std::string, PrintAction>> enrol_or_update(
    const Context& context, std::string_view name, std::span<const float> embedding,
    std::int64_t clean_ms, std::optional<std::string> source, bool as_new_person);

void adapt_after_match(const Context& context, std::string_view id,
                       std::span<const float> embedding, std::int64_t clean_ms,
                       std::optional<std::string> source);

Status replace_prototypes(const Context& context, std::string_view id,
                          std::span<const float> embedding, std::int64_t clean_ms);

void announce(const Context& context, platform::sqlite::Connection& connection, std::string_view id,
              bool is_new);

// Test seam: called before every write statement of this module; an error it
// returns fails that statement.
void set_write_fault(std::function<Status()> fault);

}  // namespace speaker_verification::prints
