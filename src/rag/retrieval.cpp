/*
 * Answers a query with stored entries by trying grep first and spending an embedding and index
 * searches only on what grep leaves open. In scoped retrieval the scope drives both stages: it
 * becomes grep filters, then one pair of searches, and its contains check has the last word on
 * each hit. Both leg lists pass that check before rank fusion, and fused entries go behind the
 * grep hits, skipping ids already present. The meeting lanes run the scoped routine twice around
 * one embedding slot, which is valid because both use the same query. Summary retrieval runs a
 * single search with no scope check.
 */
#include "rag/retrieval.h"

#include <fmt/format.h>

#include <set>

#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/grep.h"
#include "rag/preview.h"
#include "rag/rrf.h"
#include "rag/vec_storage.h"

namespace rag::retrieval {
namespace {

using Scored = std::vector<vec_storage::ScoredEntry>;

// Joins several lambdas into one visitor by inheriting their call operators. Each visit below
// names every alternative of the scope variant and has no catch-all, so adding a scope type breaks
// the build at each place that must handle it.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// An unset field means that the scope puts no such restriction on grep. The fields are filled by
// position, so their order matters to grep_filters.
struct GrepFilters {
  std::optional<std::string> speaker_id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> exclude_meeting_id;
};

// Translates only what ids can express. The rules on source kind and the verified flag have no
// field here, which is why the grep hits still go through RetrievalScope::contains afterwards.
GrepFilters grep_filters(const RetrievalScope& scope) {
  return std::visit(Overloaded{
                        [](const Global&) { return GrepFilters{}; },
                        [](const Meeting& m) {
                          return GrepFilters{{}, m.meeting_id, {}};
                        },
                        [](const Speaker& s) {
                          return GrepFilters{s.speaker_id, {}, {}};
                        },
                        [](const PriorMeetings& p) {
                          return GrepFilters{p.speaker_id, {}, p.exclude_meeting_id};
                        },
                    },
                    scope.variant());
}

struct Legs {
  Scored dense;
  Scored sparse;
};

// Whether the vector leg can take part with this query embedding: the sentence
// model works and the embedding is the model's (not the hash fallback's).
bool vector_leg_for(std::string_view query, std::span<const float> embedding) {
  // The availability test comes first, so the embedding's space is looked up only when the model
  // works. Distances between vectors of different spaces carry no meaning, hence a hash embedding
  // must not be searched against the model's vectors.
  return embedding::vector_leg_available() &&
         embedding::space_of(query, embedding) != embedding::hash_space;
}

// Picks the pair of searches that matches the scope and returns both rankings unfused and not yet
// checked by contains. The embedding must have been computed from this query, since vector_leg_for
// is given the two together.
Result<Legs> run_legs(const RetrievalScope& scope, std::string_view query,
                      std::span<const float> embedding) {
  const std::string preview = preview_str(query, 50);
  const bool vector_on = vector_leg_for(query, embedding);
  if (!vector_on) {
    logging::write("[RAG Storage] vector leg off: no working sentence model (query: '{}')",
                   preview);
  }
  // Takes the searches as callables so that the dense one is not run at all when the vector leg is
  // off. The label only names the scope in the error text.
  const auto legs = [&](auto dense_fn, auto sparse_fn, std::string_view label) -> Result<Legs> {
    // With the vector leg off the dense list is empty rather than an error, and the fusion then
    // ranks by the sparse list alone. A dense search that does run and fails ends the retrieval
    // before the sparse search starts.
    Result<Scored> dense = vector_on ? dense_fn() : Result<Scored>(Scored{});
    if (!dense.has_value()) {
      return error(fmt::format("vec_storage {} dense search failed: {}", label, dense.error()));
    }
    Result<Scored> sparse = sparse_fn();
    if (!sparse.has_value()) {
      return error(fmt::format("vec_storage {} sparse search failed: {}", label, sparse.error()));
    }
    return Legs{std::move(*dense), std::move(*sparse)};
  };
  // Shared by the searches of all four scopes. The lambdas hold it by reference, which works
  // because legs calls them before this function returns.
  const vec_storage::EntryTypes none;
  return std::visit(
      Overloaded{
          [&](const Global&) {
            logging::write("[RAG Storage] hybrid retrieval (GLOBAL, query: '{}')", preview);
            return legs(
                [&] {
                  return vec_storage::search_vec_global_filtered(embedding, hybrid_candidates, {},
                                                                 {}, none);
                },
                [&] {
                  return vec_storage::search_fts_global_filtered(query, hybrid_candidates, {}, {},
                                                                 none);
                },
                "global");
          },
          [&](const Meeting& m) {
            logging::write("[RAG Storage] hybrid retrieval (MEETING-BASED: {}, query: '{}')",
                           m.meeting_id, preview);
            return legs(
                [&] {
                  return vec_storage::search_vec_by_meeting(embedding, m.meeting_id,
                                                            hybrid_candidates, none);
                },
                [&] {
                  return vec_storage::search_fts_by_meeting(query, m.meeting_id, hybrid_candidates,
                                                            none);
                },
                "meeting");
          },
          [&](const Speaker& s) {
            logging::write(
                "[RAG Storage] hybrid retrieval (SPEAKER-BASED across all meetings: {}, query: "
                "'{}')",
                s.speaker_id, preview);
            return legs(
                [&] {
                  return vec_storage::search_vec_global_filtered(embedding, hybrid_candidates,
                                                                 s.speaker_id, {}, none);
                },
                [&] {
                  return vec_storage::search_fts_global_filtered(query, hybrid_candidates,
                                                                 s.speaker_id, {}, none);
                },
                "speaker");
          },
          [&](const PriorMeetings& p) {
            logging::write(
                "[RAG Storage] hybrid retrieval (PRIOR MEETINGS for speaker: {}, excluding: {}, "
                "query: '{}')",
                p.speaker_id, p.exclude_meeting_id, preview);
            return legs(
                [&] {
                  return vec_storage::search_vec_by_speaker_excluding_meeting(
                      embedding, p.speaker_id, p.exclude_meeting_id, hybrid_candidates, none);
                },
                [&] {
                  return vec_storage::search_fts_by_speaker_excluding_meeting(
                      query, p.speaker_id, p.exclude_meeting_id, hybrid_candidates, none);
                },
                "prior-speaker");
          },
      },
      scope.variant());
}

// Keeps the order of the hits, because fuse_rrf scores by position. Refused hits leave no gap: if
// the first of three is refused, the second moves to position 0 and earns 1/61 instead of 1/62.
Scored admitted(const RetrievalScope& scope, Scored hits) {
  Scored out;
  for (vec_storage::ScoredEntry& hit : hits) {
    if (scope.contains(hit.entry)) out.push_back(std::move(hit));
  }
  return out;
}

std::string short_speaker(std::string_view speaker) {
  return std::string(prefix_bytes(speaker, 8));
}

}  // namespace

// The final rule on what a scope may return, applied to grep and index hits alike. Source kinds
// other than the two named here are refused by every scope. An entry without a meeting id can
// match neither Meeting nor PriorMeetings.
bool RetrievalScope::contains(const models::ConversationEntry& entry) const {
  const bool transcript = entry.source_kind == "transcript";
  const bool prompt = entry.source_kind == "user_prompt";
  return std::visit(
      Overloaded{
          [&](const Global&) { return transcript || prompt; },
          [&](const Meeting& m) {
            // A meeting admits prompts only from the local user, while transcripts count whoever
            // spoke.
            return entry.meeting_id.has_value() && *entry.meeting_id == m.meeting_id &&
                   (transcript || (prompt && entry.speaker_id == models::local_user_speaker));
          },
          [&](const Speaker& s) {
            return entry.speaker_id == s.speaker_id && (transcript || prompt);
          },
          [&](const PriorMeetings& p) {
            // The strictest scope: prompts are left out even when the speaker matches. For speaker
            // s1 excluding m1, a verified transcript from m2 passes, an unverified one from m2
            // fails, and so does anything from m1.
            return entry.speaker_id == p.speaker_id && transcript && entry.verified &&
                   entry.meeting_id.has_value() && *entry.meeting_id != p.exclude_meeting_id;
          },
      },
      scope_);
}

// Cuts at the first entry that does not fit and does not look further for smaller ones, so the
// result stays a prefix of the ranking. With a budget of 2048, lengths 1000, 1000, 100 and 20 keep
// the first two: the third would make 2100.
std::vector<models::ConversationEntry> cap_by_bytes(std::vector<models::ConversationEntry> entries,
                                                    std::size_t budget) {
  std::size_t sum = 0;
  std::size_t keep = 0;
  for (; keep < entries.size(); ++keep) {
    const std::size_t size = entries[keep].text.size();
    // Saturates instead of wrapping, as a wrapped sum would look small and slip under the budget.
    const std::size_t next = sum > SIZE_MAX - size ? SIZE_MAX : sum + size;
    // The test on keep lets a first entry of 3000 bytes through a 2048 budget; the next non-empty
    // entry then ends the loop.
    if (keep > 0 && next > budget) break;
    sum = next;
  }
  entries.resize(keep);
  return entries;
}

// query_embedding is both input and output: a filled slot is used as it stands, an empty one is
// filled only if the index searches are reached. A caller that reuses the slot must therefore pass
// the same query again.
Result<std::vector<models::ConversationEntry>> retrieve_context_scoped(
    const RetrievalScope& scope, std::string_view query, std::uint64_t limit,
    const std::vector<std::string>& extra_terms,
    std::optional<std::vector<float>>& query_embedding) {
  if (limit == 0) return std::vector<models::ConversationEntry>{};
  const GrepFilters filters = grep_filters(scope);
  BV_ASSIGN_OR_RETURN(
      std::vector<models::ConversationEntry> grep_hits,
      grep::retrieve_grep_context(filters.speaker_id, filters.meeting_id,
                                  filters.exclude_meeting_id, query, limit, extra_terms));
  std::vector<models::ConversationEntry> result;
  for (models::ConversationEntry& hit : grep_hits) {
    if (scope.contains(hit)) result.push_back(std::move(hit));
  }
  // Counted after the scope check, so refused grep hits make room for the index searches instead
  // of shortening the result.
  if (result.size() >= limit) {
    logging::write("[RAG Storage] grep retrieved {} entries without hybrid fallback",
                   result.size());
    return cap_by_bytes(std::move(result), context_byte_budget);
  }
  // From here on an error from the embedding or a leg is returned in place of the grep hits
  // already found.
  if (!query_embedding.has_value()) {
    BV_ASSIGN_OR_RETURN(std::vector<float> computed, embedding::generate_text_embedding(query));
    query_embedding = std::move(computed);
  }
  BV_ASSIGN_OR_RETURN(Legs legs, run_legs(scope, query, *query_embedding));
  Scored fused = rrf::fuse_rrf(admitted(scope, std::move(legs.dense)),
                               admitted(scope, std::move(legs.sparse)));
  // Seeded with the grep hits, since the same entry is often found both ways. With limit 3, grep
  // hits A and B and fused hits B, C, D give A, B, C: B is skipped and D is not reached.
  std::set<std::string> seen;
  for (const models::ConversationEntry& e : result) seen.insert(e.id);
  for (vec_storage::ScoredEntry& hit : fused) {
    if (result.size() >= limit) break;
    if (!seen.insert(hit.entry.id).second) continue;
    result.push_back(std::move(hit.entry));
  }
  // Capping after the merge favours the grep hits, which stand first; fused entries get only the
  // bytes left over.
  result = cap_by_bytes(std::move(result), context_byte_budget);
  logging::write("[RAG Storage] hybrid retrieved {} entries (limit={}, byte_budget={})",
                 result.size(), limit, context_byte_budget);
  if (logging::enabled()) {
    for (std::size_t i = 0; i < result.size(); ++i) {
      const models::ConversationEntry& e = result[i];
      logging::write("[RAG Storage] Entry {}: id={}, type={}, text='{}', speaker={}, meeting={}",
                     i + 1, e.id, e.entry_type, preview_str(e.text, 100),
                     short_speaker(e.speaker_id), debug_optional(e.meeting_id));
    }
  }
  return result;
}

Result<std::vector<models::ConversationEntry>> retrieve_context(
    const std::optional<std::string>& speaker_id, const std::optional<std::string>& meeting_id,
    std::string_view query, std::uint64_t limit, std::optional<float> /*min_similarity*/,
    const std::optional<std::vector<std::string>>& extra_terms) {
  // A speaker id wins over a meeting id: when both are given the search covers that speaker in all
  // meetings, and the meeting id is ignored.
  RetrievalScope scope = speaker_id.has_value()   ? RetrievalScope(Speaker{*speaker_id})
                         : meeting_id.has_value() ? RetrievalScope(Meeting{*meeting_id})
                                                  : RetrievalScope(Global{});
  std::optional<std::vector<float>> cache;
  return retrieve_context_scoped(scope, query, limit,
                                 extra_terms.value_or(std::vector<std::string>{}), cache);
}

Result<models::MeetingContextLanes> retrieve_meeting_context_lanes(
    const std::string& meeting_id, const std::optional<std::string>& verified_speaker_id,
    std::string_view query, std::uint64_t current_limit, std::uint64_t memory_limit,
    std::optional<float> /*min_similarity*/,
    const std::optional<std::vector<std::string>>& extra_terms) {
  const std::vector<std::string> terms = extra_terms.value_or(std::vector<std::string>{});
  // Stays empty if grep fills the first lane, in which case the second lane computes the embedding
  // when it needs one.
  std::optional<std::vector<float>> cache;
  models::MeetingContextLanes lanes;
  BV_ASSIGN_OR_RETURN(lanes.current_meeting_evidence,
                      retrieve_context_scoped(RetrievalScope(Meeting{meeting_id}), query,
                                              current_limit, terms, cache));
  // Without a usable speaker id or with a zero limit the memory lane stays empty, which is not an
  // error.
  if (verified_speaker_id.has_value() && memory_limit > 0 &&
      !core::utf8::is_blank(*verified_speaker_id)) {
    // Excluding the current meeting keeps the lanes disjoint, because the first admits only
    // entries of that meeting.
    BV_ASSIGN_OR_RETURN(
        lanes.persistent_speaker_memory,
        retrieve_context_scoped(RetrievalScope(PriorMeetings{*verified_speaker_id, meeting_id}),
                                query, memory_limit, terms, cache));
  }
  return lanes;
}

Result<std::vector<models::ConversationEntry>> retrieve_summary_context(std::string_view query,
                                                                        std::uint64_t limit) {
  // Computed even when the word search ends up being used, since the embedding itself shows which
  // space it belongs to.
  BV_ASSIGN_OR_RETURN(const std::vector<float> embedding,
                      embedding::generate_text_embedding(query));
  const std::vector<std::string> summaries{"summary"};
  // Without the sentence model the summaries that share a word with the query
  // stand in for the nearest ones: the hash fallback's nearest would be any.
  Result<Scored> found =
      vector_leg_for(query, embedding)
          ? vec_storage::search_vec_global_filtered(embedding, limit, {}, {}, summaries)
          : vec_storage::search_fts_global_filtered(query, limit, {}, {}, summaries);
  BV_ASSIGN_OR_RETURN(Scored hits, std::move(found));
  std::vector<models::ConversationEntry> entries;
  entries.reserve(hits.size());
  for (vec_storage::ScoredEntry& hit : hits) entries.push_back(std::move(hit.entry));
  return cap_by_bytes(std::move(entries), summary_byte_budget);
}

}  // namespace rag::retrieval
